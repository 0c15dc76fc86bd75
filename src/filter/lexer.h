// The filter lexer: splits a filter text into tokens, byte by byte.
//
// It never fails: bytes that begin no token become ILLEGAL tokens, and
// judging bad input is the parser's job.
#pragma once

#include <cstddef>
#include <string_view>

#include "filter/token.h"

namespace filter {

// Byte classes shared with the identifier rule of the query builder.
bool isLetter(unsigned char ch);
bool isDigit(unsigned char ch);
bool isIdentByte(unsigned char ch);

class Lexer {
 public:
  // REQUIRES: input outlives the Lexer.
  explicit Lexer(std::string_view input);

  // The next token; EOF at the end and on every call after it.
  Token NextToken();

 private:
  void readChar();
  unsigned char peekChar() const;
  void skipWhitespace();
  std::string_view readIdentifier();
  std::string_view readNumber();
  std::string_view readString();

  std::string_view input;
  size_t position = 0;
  size_t readPosition = 0;
  unsigned char ch = 0;
};

inline Lexer NewLexer(std::string_view input) { return Lexer(input); }

}  // namespace filter
