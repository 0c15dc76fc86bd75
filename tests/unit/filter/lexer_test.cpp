/*
 * Checks the filter Lexer by reading whole inputs into token lists, and also its token-type names
 * and byte classes. Each token's type and literal are compared up to and including the first EOF.
 * Keywords are matched in lower case only, "!" is legal only as part of "!=", and strings have no
 * escapes. Numbers run over digits, dots and '-', so "1-2" is one token, but a number cannot start
 * with a sign or a dot.
 */
#include "filter/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace filter {
namespace {

using T = TokenType;

// Collects tokens through the first EOF.
std::vector<Token> lexAll(std::string_view text) {
  Lexer l = NewLexer(text);
  std::vector<Token> out;
  // The cap of 1000 ends the loop even if EOF never comes; the size check then fails.
  for (int i = 0; i < 1000; i++) {
    Token t = l.NextToken();
    out.push_back(t);
    if (t.Type == T::EOF_) break;
  }
  return out;
}

// "==" is two EQ tokens, and "<=>" is LTE then GT. In "'it''s'" the doubled quote ends one string
// and starts the next. An unclosed string yields what it has so far. A byte 0 outside a string
// ends the input.
TEST(Lexer, TokensTable) {
  static const struct {
    std::string text;
    std::vector<Token> want;  // up to and including the first EOF
  } cases[] = {
      {"", {{T::EOF_, ""}}},
      {" \t\r\n ", {{T::EOF_, ""}}},
      {"a=1", {{T::IDENT, "a"}, {T::EQ, "="}, {T::NUMBER, "1"}, {T::EOF_, ""}}},
      {"x != 'a b'", {{T::IDENT, "x"}, {T::NEQ, "!="}, {T::STRING, "a b"}, {T::EOF_, ""}}},
      {"==", {{T::EQ, "="}, {T::EQ, "="}, {T::EOF_, ""}}},
      {"!x", {{T::ILLEGAL, "!"}, {T::IDENT, "x"}, {T::EOF_, ""}}},
      {"! =", {{T::ILLEGAL, "!"}, {T::EQ, "="}, {T::EOF_, ""}}},
      {"<=>", {{T::LTE, "<="}, {T::GT, ">"}, {T::EOF_, ""}}},
      {"=<", {{T::EQ, "="}, {T::LT, "<"}, {T::EOF_, ""}}},
      {">=<", {{T::GTE, ">="}, {T::LT, "<"}, {T::EOF_, ""}}},
      {"''", {{T::STRING, ""}, {T::EOF_, ""}}},
      {"'it''s'", {{T::STRING, "it"}, {T::STRING, "s"}, {T::EOF_, ""}}},
      {"'abc", {{T::STRING, "abc"}, {T::EOF_, ""}}},
      {"007", {{T::NUMBER, "007"}, {T::EOF_, ""}}},
      {"1.5", {{T::NUMBER, "1.5"}, {T::EOF_, ""}}},
      {"1-2", {{T::NUMBER, "1-2"}, {T::EOF_, ""}}},
      {"1.2.3", {{T::NUMBER, "1.2.3"}, {T::EOF_, ""}}},
      {"9223372036854775808", {{T::NUMBER, "9223372036854775808"}, {T::EOF_, ""}}},
      {"-1", {{T::ILLEGAL, "-"}, {T::NUMBER, "1"}, {T::EOF_, ""}}},
      {".5", {{T::ILLEGAL, "."}, {T::NUMBER, "5"}, {T::EOF_, ""}}},
      {"1e5", {{T::NUMBER, "1"}, {T::IDENT, "e5"}, {T::EOF_, ""}}},
      {"1abc", {{T::NUMBER, "1"}, {T::IDENT, "abc"}, {T::EOF_, ""}}},
      {"and or not in notin",
       {{T::AND, "and"}, {T::OR, "or"}, {T::NOT, "not"}, {T::IN, "in"}, {T::NOTIN, "notin"}, {T::EOF_, ""}}},
      {"AND Not andx in2 _in",
       {{T::IDENT, "AND"}, {T::IDENT, "Not"}, {T::IDENT, "andx"}, {T::IDENT, "in2"}, {T::IDENT, "_in"}, {T::EOF_, ""}}},
      {"not in", {{T::NOT, "not"}, {T::IN, "in"}, {T::EOF_, ""}}},
      {"_a1", {{T::IDENT, "_a1"}, {T::EOF_, ""}}},
      {"价格>1", {{T::IDENT, "价格"}, {T::GT, ">"}, {T::NUMBER, "1"}, {T::EOF_, ""}}},
      {"préx2ü", {{T::IDENT, "préx2ü"}, {T::EOF_, ""}}},
      // U+05D0 begins with 0xD7, the one lead byte that is no letter; its
      // second byte then continues nothing and is ILLEGAL too.
      {"\xD7\x90", {{T::ILLEGAL, "\xC3\x97"}, {T::ILLEGAL, "\xC2\x90"}, {T::EOF_, ""}}},
      {"a#b", {{T::IDENT, "a"}, {T::ILLEGAL, "#"}, {T::IDENT, "b"}, {T::EOF_, ""}}},
      {"[1,'x']",
       {{T::LBRACKET, "["}, {T::NUMBER, "1"}, {T::COMMA, ","}, {T::STRING, "x"}, {T::RBRACKET, "]"}, {T::EOF_, ""}}},
      {"(a)", {{T::LPAREN, "("}, {T::IDENT, "a"}, {T::RPAREN, ")"}, {T::EOF_, ""}}},
      {std::string("a\0b", 3), {{T::IDENT, "a"}, {T::EOF_, ""}}},
      // A byte 0 ends a string; the lexer then moves past it and goes on.
      {std::string("'x\0y'", 5), {{T::STRING, "x"}, {T::IDENT, "y"}, {T::STRING, ""}, {T::EOF_, ""}}},
  };
  // A size mismatch stops the case before any token is indexed.
  for (const auto& c : cases) {
    auto got = lexAll(c.text);
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].Type, c.want[i].Type) << c.text << " token " << i << ": " << String(got[i].Type);
      EXPECT_EQ(got[i].Literal, c.want[i].Literal) << c.text << " token " << i;
    }
  }
}

// Once the input is used up, every later call keeps returning EOF.
TEST(Lexer, EofForever) {
  Lexer l = NewLexer("a");
  EXPECT_EQ(l.NextToken().Type, T::IDENT);
  for (int i = 0; i < 5; i++) EXPECT_EQ(l.NextToken().Type, T::EOF_);
}

// Values with no name, such as 22 or -1, print as UNKNOWN, and LookupIdent matches keywords by
// case, so "NOTIN" stays an identifier.
TEST(Lexer, TokenTypeNames) {
  EXPECT_EQ(String(T::ILLEGAL), "ILLEGAL");
  EXPECT_EQ(String(T::EOF_), "EOF");
  EXPECT_EQ(String(T::WS), "WS");
  EXPECT_EQ(String(T::NOTIN), "NOTIN");
  EXPECT_EQ(String(T::COMMA), "COMMA");
  EXPECT_EQ(String(static_cast<T>(22)), "UNKNOWN");
  EXPECT_EQ(String(static_cast<T>(-1)), "UNKNOWN");
  EXPECT_EQ(LookupIdent("notin"), T::NOTIN);
  EXPECT_EQ(LookupIdent("NOTIN"), T::IDENT);
}

TEST(Lexer, ByteClasses) {
  // Every lead byte of UTF-8 but 0xD7 is a letter, and every byte from 0x80
  // continues an identifier.
  for (int b = 0xC2; b <= 0xF4; b++) EXPECT_EQ(isLetter(static_cast<unsigned char>(b)), b != 0xD7) << b;
  for (int b = 0x80; b <= 0xFF; b++) EXPECT_TRUE(isIdentByte(static_cast<unsigned char>(b))) << b;
  // Outside the lead-byte range the letter test is per byte: 0xAA and 0xB5 count as letters, while
  // 0xB6, 0xF7 and digits do not.
  EXPECT_TRUE(isLetter(0xAA));
  EXPECT_TRUE(isLetter(0xB5));
  EXPECT_FALSE(isLetter(0xB6));
  EXPECT_FALSE(isLetter(0xF7));
  EXPECT_FALSE(isLetter('1'));
}

}  // namespace
}  // namespace filter
