/*
 * Compiles a filter tree into an SQL condition. BuildFilter lexes and parses the text, then ToSQL
 * walks the tree with Emitter. Emitter writes field names and operators into the text, writes each
 * literal as the next $k, and pushes the literal onto params, so k always equals the new params
 * count. adjustPlaceholders shifts every placeholder number in a text by an offset.
 */
#include "filter/sql.h"

#include <cctype>

#include "filter/parser.h"
#include "filter/walk.h"

namespace filter {

namespace {

bool knownOperator(const std::string& op) {
  return op == "=" || op == "<" || op == ">" || op == "!=" || op == "<=" || op == ">=";
}

// Appends the condition into one buffer with a running placeholder number.
// Numbering the placeholders in the order they are written gives exactly what
// translating each operand from $1 and renumbering the right one gives.
struct Emitter {
  Condition c;
  std::string error;

  void placeholder() {
    c.text += '$';
    // With two parameters already pushed this writes "$3", and the value is pushed right after.
    c.text += std::to_string(c.params.size() + 1);
  }

  bool Leaf(const Expression* n) {
    if (n->kind == ExprKind::Comparison) {
      auto* cmp = static_cast<const ComparisonExpression*>(n);
      if (!knownOperator(cmp->Operator)) {
        error = "unknown operator: " + cmp->Operator;
        return false;
      }
      // The field name goes into the text as lexed; only values become parameters.
      c.text += cmp->Left;
      c.text += ' ';
      c.text += cmp->Operator;
      c.text += ' ';
      placeholder();
      c.params.push_back(cmp->Right);
      return true;
    }
    auto* in = static_cast<const InExpression*>(n);
    c.text += in->Left;
    // Any operator other than "notin" becomes IN.
    c.text += in->Op == "notin" ? " NOT IN (" : " IN (";
    for (size_t i = 0; i < in->Right.size(); i++) {
      if (i) c.text += ", ";
      placeholder();
      c.params.push_back(in->Right[i]);
    }
    c.text += ')';
    return true;
  }
  bool Open(const Expression* n) {
    c.text += n->kind == ExprKind::Not ? "NOT (" : "(";
    return true;
  }
  bool Between(const Expression* n) {
    c.text += ' ';
    // Operators are uppercased byte by byte, so "a = 1 and b = 2" becomes "(a = $1 AND b = $2)".
    for (char ch : static_cast<const LogicalExpression*>(n)->Operator) {
      c.text += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    c.text += ' ';
    return true;
  }
  bool Close(const Expression*) {
    c.text += ')';
    return true;
  }
  bool Unknown(const Expression* n) {
    error = "unknown expression type: kind " + std::to_string(static_cast<int>(n->kind));
    return false;
  }
};

}  // namespace

common::Result<Condition> ToSQL(const Expression* expr) {
  // No tree gives empty text and no parameters.
  if (!expr) return Condition{};
  Emitter e;
  if (!Walk(expr, e)) return common::Fail(e.error);
  return std::move(e.c);
}

std::string adjustPlaceholders(std::string_view text, size_t offset) {
  if (offset == 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t i = 0;
  while (i < text.size()) {
    char ch = text[i];
    // Every byte is copied; only a digit run right after "$" is rewritten. With offset 2, "a = $1
    // AND b IN ($2, $3)" becomes "a = $3 AND b IN ($4, $5)".
    out += ch;
    i++;
    if (ch != '$') continue;
    size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) i++;
    // A "$" with no digits after it stays as it is.
    if (i == start) continue;
    // Placeholders are small; a run too long for a number stays as written.
    std::string_view digits = text.substr(start, i - start);
    // At most 18 digits stay below 10^18, which stoull always reads without overflow.
    if (digits.size() > 18) {
      out.append(digits);
      continue;
    }
    size_t n = std::stoull(std::string(digits));
    out += std::to_string(n + offset);
  }
  return out;
}

common::Result<Condition> BuildFilter(std::string_view filter) {
  Parser p = NewParser(NewLexer(filter));
  auto tree = p.ParseExpression();
  // Only parser failures get the prefix; ToSQL errors pass through unchanged.
  if (!tree) return common::Fail("parse error: " + tree.error());
  return ToSQL(tree->root);
}

}  // namespace filter
