/*
 * Maps token kinds to display names and words to keyword kinds. kNames is indexed by the enum's
 * numeric value, so its order must follow TokenType. LookupIdent scans the five keywords in order
 * and compares byte for byte, so "AND" stays an IDENT.
 */
#include "filter/token.h"

#include <array>
#include <utility>

namespace filter {

namespace {

constexpr std::array<std::string_view, 22> kNames = {
    "ILLEGAL", "EOF", "WS",     "IDENT",  "NUMBER", "STRING",   "EQ",       "NEQ",
    "GT",      "GTE", "LT",     "LTE",    "IN",     "NOTIN",    "AND",      "OR",
    "NOT",     "LPAREN", "RPAREN", "LBRACKET", "RBRACKET", "COMMA",
};

constexpr std::array<std::pair<std::string_view, TokenType>, 5> keywords = {{
    {"in", TokenType::IN},
    {"notin", TokenType::NOTIN},
    {"and", TokenType::AND},
    {"or", TokenType::OR},
    {"not", TokenType::NOT},
}};

}  // namespace

std::string_view String(TokenType t) {
  auto i = static_cast<int32_t>(t);
  // The range check turns any value outside the table into "UNKNOWN" instead of an out-of-bounds
  // read.
  if (i < 0 || i >= static_cast<int32_t>(kNames.size())) return "UNKNOWN";
  return kNames[i];
}

TokenType LookupIdent(std::string_view ident) {
  for (const auto& [word, type] : keywords) {
    // The comparison is of whole words, so "inner" is not taken as "in".
    if (word == ident) return type;
  }
  return TokenType::IDENT;
}

}  // namespace filter
