// Iterative in-order walk of an expression tree, so that left-deep chains of
// any length never exhaust the stack.
#pragma once

#include <vector>

#include "filter/ast.h"

namespace filter {

// Calls v.Leaf(node) for comparisons and membership tests,
// v.Open(node) / v.Between(node) / v.Close(node) around and between the
// operands of a logical node, and v.Open(node) / v.Close(node) around the
// operand of a negation. Visitor methods return false to stop the walk.
template <typename Visitor>
bool Walk(const Expression* root, Visitor& v) {
  struct Frame {
    const Expression* node;
    int stage;
  };
  std::vector<Frame> stack;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Expression* n = f.node;
    switch (n->kind) {
      case ExprKind::Comparison:
      case ExprKind::In:
        stack.pop_back();
        if (!v.Leaf(n)) return false;
        break;
      case ExprKind::Logical: {
        auto* l = static_cast<const LogicalExpression*>(n);
        if (f.stage == 0) {
          f.stage = 1;
          if (!v.Open(n)) return false;
          stack.push_back({l->Left, 0});
        } else if (f.stage == 1) {
          f.stage = 2;
          if (!v.Between(n)) return false;
          stack.push_back({l->Right, 0});
        } else {
          stack.pop_back();
          if (!v.Close(n)) return false;
        }
        break;
      }
      case ExprKind::Not: {
        auto* x = static_cast<const NotExpression*>(n);
        if (f.stage == 0) {
          f.stage = 1;
          if (!v.Open(n)) return false;
          stack.push_back({x->Operand, 0});
        } else {
          stack.pop_back();
          if (!v.Close(n)) return false;
        }
        break;
      }
      default:
        if (!v.Unknown(n)) return false;
        stack.pop_back();
    }
  }
  return true;
}

}  // namespace filter
