/*
 * Checks the filter parser by comparing the text form of the tree it builds, or its error message,
 * for a table of inputs. The parse helper wraps a lexer in a parser and calls ParseExpression
 * once; the result converts to bool and exposes either error() or root. The other tests look
 * inside the tree at a logical node's operator and at the variant type of each list value, then
 * cover numbers beyond a double's range and the bound on nesting depth.
 */
#include "filter/parser.h"

#include <gtest/gtest.h>

#include <string>

namespace filter {
namespace {

// The tree's text form, or "error: <message>".
std::string parse(std::string_view text) {
  // Each call builds a fresh lexer and parser, so no state carries from one case to the next.
  Parser p = NewParser(NewLexer(text));
  auto tree = p.ParseExpression();
  // A failure becomes an "error: " string, so trees and errors can share one expected column.
  if (!tree) return "error: " + tree.error();
  return tree->root->String();
}

// The table pins the parser's rules. Integers up to INT64_MAX stay integral, and one past it
// becomes a double in exponent form. "2.0" and "1." print as 2 and 1. "and" binds tighter than
// "or", and both group to the left. "not" covers only the next term. Text after one complete
// expression is not reported. "=", "not" and "<" between two comparisons become logical operators
// kept as written.
TEST(Parser, TextFormsAndErrors) {
  static const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"   ", "error: expected identifier, got EOF"},
      {"a = 1", "a = 1"},
      {"a = 'x y'", "a = x y"},
      {"a = ''", "a = "},
      {"a >= 1.5", "a >= 1.5"},
      {"a = 2.0", "a = 2"},
      {"a = 1.", "a = 1"},
      {"a = 007", "a = 7"},
      {"a = 9223372036854775807", "a = 9223372036854775807"},
      {"a = 9223372036854775808", "a = 9.223372036854776e+18"},
      {"a = 0.00001", "a = 1e-05"},
      {"a = 1000000.5", "a = 1.0000005e+06"},
      {"a = 1-2", "error: could not parse number: 1-2"},
      {"a = 1.2.3", "error: could not parse number: 1.2.3"},
      {"a = -1", "error: unexpected token type for value: ILLEGAL"},
      {"a == 1", "error: unexpected token type for value: EQ"},
      {"a = b", "error: unexpected token type for value: IDENT"},
      {"a", "error: unexpected token after identifier: EOF"},
      {"a not in [1]", "error: unexpected token after identifier: NOT"},
      {"1 = a", "error: expected identifier, got NUMBER"},
      {"'x' = a", "error: expected identifier, got STRING"},
      {"a in []", "a in ()"},
      {"a in [1, 'x', 2.5,]", "a in (1, x, 2.5)"},
      {"a notin [1]", "a notin (1)"},
      {"a in 1", "error: expected [, got NUMBER"},
      {"a in [", "error: unexpected EOF"},
      {"a in [1,", "error: unexpected EOF"},
      {"a in [1", "error: expected comma or ], got EOF"},
      {"a in [1 2]", "error: expected comma or ], got NUMBER"},
      {"a in [,1]", "error: unexpected token type for value: COMMA"},
      {"(a = 1", "error: expected ), got EOF"},
      {"(a = 1 b = 2)", "error: expected ), got IDENT"},
      {"()", "error: expected identifier, got RPAREN"},
      {"a = 1 and", "error: expected identifier, got EOF"},
      {"not", "error: expected identifier, got EOF"},
      {"and a = 1", "error: expected identifier, got AND"},
      {"a = 1 or b = 2 and c = 3", "(a = 1 or (b = 2 and c = 3))"},
      {"a = 1 and b = 2 or c = 3", "((a = 1 and b = 2) or c = 3)"},
      {"a = 1 and b = 2 and c = 3", "((a = 1 and b = 2) and c = 3)"},
      {"not a = 1 and b = 2", "(NOT (a = 1) and b = 2)"},
      {"not not a = 1", "NOT (NOT (a = 1))"},
      {"not (a = 1 or b = 2)", "NOT ((a = 1 or b = 2))"},
      {"a = 1 and not b = 2", "(a = 1 and NOT (b = 2))"},
      {"a in [1] and b = 2", "(a in (1) and b = 2)"},
      {"(a in [1, 2]) or b = 'x'", "(a in (1, 2) or b = x)"},
      {"not a in [1] or b = 2", "(NOT (a in (1)) or b = 2)"},
      {"a = 1 b = 2", "a = 1"},
      {"a = 1, b = 2", "a = 1"},
      {"a = 1 AND b = 2", "a = 1"},
      {"a = 1 ) or b = 2", "a = 1"},
      {"a = 1 = b = 2", "(a = 1 = b = 2)"},
      {"a = 1 not b = 2", "(a = 1 not b = 2)"},
      {"a = 1 < b = 2 = c = 3", "((a = 1 < b = 2) = c = 3)"},
      {"a = 1 in [2]", "error: expected identifier, got LBRACKET"},
  };
  // The input is streamed into the failure message so a broken row can be identified.
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(Parser, LogicalOperatorKeepsLiteral) {
  // "=" between two comparisons gives a Logical root whose Operator holds the literal "=".
  Parser p = NewParser(NewLexer("a = 1 = b = 2"));
  auto tree = p.ParseExpression();
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->root->kind, ExprKind::Logical);
  // The static_cast is only valid because the ASSERT on kind above stops the test first if the
  // root is another node type.
  EXPECT_EQ(static_cast<const LogicalExpression*>(tree->root)->Operator, "=");
}

// List values keep their lexical kind: 7 is int64, 2.0 is a double although it is integral, and
// 9223372036854775808 (INT64_MAX + 1) no longer fits int64 and falls back to double.
TEST(Parser, ValueKinds) {
  Parser p = NewParser(NewLexer("a in [7, 2.0, 'x', 9223372036854775808]"));
  auto tree = p.ParseExpression();
  ASSERT_TRUE(tree.ok());
  auto* in = static_cast<const InExpression*>(tree->root);
  ASSERT_EQ(in->Right.size(), 4u);
  EXPECT_EQ(std::get<int64_t>(in->Right[0]), 7);
  EXPECT_EQ(std::get<double>(in->Right[1]), 2.0);
  EXPECT_EQ(std::get<std::string>(in->Right[2]), "x");
  // 9223372036854775808 is exactly 2^63, which a double holds without rounding, so exact equality
  // is sound.
  EXPECT_EQ(std::get<double>(in->Right[3]), 9223372036854775808.0);
}

TEST(Parser, NumbersBeyondADouble) {
  // A 1 followed by 400 zeros is 1e400, above the largest double (about 1.8e308), so parsing fails
  // and echoes the number text.
  std::string huge = "a = 1" + std::string(400, '0');
  EXPECT_EQ(parse(huge), "error: could not parse number: 1" + std::string(400, '0'));
  // 1e-401 is below the smallest subnormal (about 5e-324) and rounds to zero, which is accepted
  // and printed as "a = 0".
  std::string tiny = "a = 0." + std::string(400, '0') + "1";
  EXPECT_EQ(parse(tiny), "a = 0");
}

// Parentheses, chained "not", and "not (" are each nested 100000 deep, and every shape must end in
// a "nested too deeply" error rather than exhausting the stack.
TEST(Parser, DeepNestingFailsCleanly) {
  static const struct {
    std::string open;
    std::string close;
  } shapes[] = {{"(", ")"}, {"not ", ""}, {"not (", ")"}};
  for (const auto& s : shapes) {
    std::string text;
    for (int i = 0; i < 100000; i++) text += s.open;
    text += "a = 1";
    for (int i = 0; i < 100000; i++) text += s.close;
    std::string got = parse(text);
    // Only the first 80 characters are streamed, because the message may echo the huge input.
    EXPECT_NE(got.find("nested too deeply"), std::string::npos) << s.open << ": " << got.substr(0, 80);
  }
  // Within the bound, nesting is fine.
  std::string ok;
  // 200 levels must succeed, so the depth bound lies above 200; redundant parentheses vanish from
  // the text form.
  for (int i = 0; i < 200; i++) ok += "(";
  ok += "a = 1";
  for (int i = 0; i < 200; i++) ok += ")";
  EXPECT_EQ(parse(ok), "a = 1");
}

}  // namespace
}  // namespace filter
