// Tokens of the filter language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace filter {

enum class TokenType : int32_t {
  ILLEGAL = 0,
  EOF_ = 1,  // named "EOF"; EOF itself is a macro of <cstdio>
  WS = 2,
  IDENT = 3,
  NUMBER = 4,
  STRING = 5,
  EQ = 6,
  NEQ = 7,
  GT = 8,
  GTE = 9,
  LT = 10,
  LTE = 11,
  IN = 12,
  NOTIN = 13,
  AND = 14,
  OR = 15,
  NOT = 16,
  LPAREN = 17,
  RPAREN = 18,
  LBRACKET = 19,
  RBRACKET = 20,
  COMMA = 21,
};

// The kind's name as users see it in parse errors ("EOF", "IDENT", ...);
// "UNKNOWN" for a value outside the enumeration.
std::string_view String(TokenType t);

struct Token {
  TokenType Type = TokenType::ILLEGAL;
  std::string Literal;
};

// The keyword table: "in", "notin", "and", "or", "not", matched whole and
// byte for byte; IDENT for every other word.
TokenType LookupIdent(std::string_view ident);

}  // namespace filter
