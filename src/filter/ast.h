// The expression tree of a filter.
//
// Nodes live in the arena of their Tree and point at their children without
// owning them, so that a tree of any depth is built, walked and destroyed
// without recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace filter {

// A literal of the filter: a 64-bit integer, a double or a text.
using Value = std::variant<int64_t, double, std::string>;

// The value's default text form: integers in decimal, doubles in the
// shortest form that reads back as the same double, texts unchanged.
void AppendValue(std::string& out, const Value& v);

enum class ExprKind { Comparison, In, Logical, Not };

struct Expression {
  explicit Expression(ExprKind k) : kind(k) {}
  virtual ~Expression() = default;

  // The text form: "a = 1", "a in (1, x)", "(l and r)", "NOT (e)".
  std::string String() const;

  const ExprKind kind;
};

// field operator value
struct ComparisonExpression : Expression {
  ComparisonExpression() : Expression(ExprKind::Comparison) {}
  std::string Left;
  std::string Operator;
  Value Right;
};

// field in|notin [values]
struct InExpression : Expression {
  InExpression() : Expression(ExprKind::In) {}
  std::string Left;
  std::string Op;
  std::vector<Value> Right;
};

// left operator right; Operator is the literal of any infix token
struct LogicalExpression : Expression {
  LogicalExpression() : Expression(ExprKind::Logical) {}
  const Expression* Left = nullptr;
  std::string Operator;
  const Expression* Right = nullptr;
};

// not operand
struct NotExpression : Expression {
  NotExpression() : Expression(ExprKind::Not) {}
  const Expression* Operand = nullptr;
};

// A parsed filter: the arena of its nodes and the root.
class Tree {
 public:
  template <typename T>
  T* Make() {
    auto node = std::make_unique<T>();
    T* raw = node.get();
    nodes_.push_back(std::move(node));
    return raw;
  }

  const Expression* root = nullptr;

 private:
  std::vector<std::unique_ptr<Expression>> nodes_;
};

}  // namespace filter
