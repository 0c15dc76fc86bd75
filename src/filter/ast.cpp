/*
 * Renders an expression tree as text. AppendValue writes a literal according to which variant
 * alternative it holds. TextForm is a Walk visitor that appends in walk order, wrapping each
 * logical node and each negation in parentheses, so "a = 1 and b in [2]" renders as "(a = 1 and b
 * in (2))".
 */
#include "filter/ast.h"

#include "common/go_format.h"
#include "filter/walk.h"

namespace filter {

void AppendValue(std::string& out, const Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) {
    out += std::to_string(*i);
  } else if (auto* d = std::get_if<double>(&v)) {
    common::AppendDoubleV(out, *d);
  } else {
    // Texts are appended as they are, with no quotes.
    out += std::get<std::string>(v);
  }
}

namespace {

struct TextForm {
  std::string out;

  bool Leaf(const Expression* n) {
    if (n->kind == ExprKind::Comparison) {
      auto* c = static_cast<const ComparisonExpression*>(n);
      out += c->Left;
      out += ' ';
      out += c->Operator;
      out += ' ';
      AppendValue(out, c->Right);
    } else {
      auto* in = static_cast<const InExpression*>(n);
      out += in->Left;
      out += ' ';
      out += in->Op;
      out += " (";
      for (size_t i = 0; i < in->Right.size(); i++) {
        if (i) out += ", ";
        AppendValue(out, in->Right[i]);
      }
      out += ')';
    }
    return true;
  }
  bool Open(const Expression* n) {
    // Walk calls Open for both logical and negation nodes; only a negation gets the "NOT " prefix.
    out += n->kind == ExprKind::Not ? "NOT (" : "(";
    return true;
  }
  bool Between(const Expression* n) {
    out += ' ';
    // The operator is written with the case it had in the input, e.g. "and" stays lowercase.
    out += static_cast<const LogicalExpression*>(n)->Operator;
    out += ' ';
    return true;
  }
  bool Close(const Expression*) {
    out += ')';
    return true;
  }
  // Returning true lets the walk go on, so an unknown node adds no text instead of stopping the
  // rendering.
  bool Unknown(const Expression*) { return true; }
};

}  // namespace

std::string Expression::String() const {
  TextForm form;
  Walk(this, form);
  return std::move(form.out);
}

}  // namespace filter
