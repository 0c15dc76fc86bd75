/*
 * Splits filter text into tokens one byte at a time. readChar keeps ch equal to input[position]
 * and readPosition one past it, with 0 once the input is exhausted. NextToken skips whitespace and
 * dispatches on ch. Most branches leave ch on the token's last byte, and the readChar at the end
 * steps past it. Identifiers and numbers return early, because their readers already stop on the
 * byte after the token.
 */
#include "filter/lexer.h"

namespace filter {

bool isLetter(unsigned char ch) {
  // ASCII letters and the underscore.
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_') return true;
  // The letters of ISO 8859-1, read as code points of that set.
  return ch == 0xAA || ch == 0xB5 || ch == 0xBA || (ch >= 0xC0 && ch <= 0xD6) ||
         (ch >= 0xD8 && ch <= 0xF6) || ch >= 0xF8;
}

bool isDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

// Every byte from 0x80 continues an identifier, so a multi-byte UTF-8
// character inside one stays whole.
bool isIdentByte(unsigned char ch) { return isLetter(ch) || isDigit(ch) || ch >= 0x80; }

namespace {

// Only these four bytes are skipped; any other control byte becomes an ILLEGAL token.
bool isWhitespace(unsigned char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

Token make(TokenType t, std::string_view lit) { return Token{t, std::string(lit)}; }

}  // namespace

// The first byte is loaded here, so ch is valid before the first NextToken.
Lexer::Lexer(std::string_view in) : input(in) { readChar(); }

void Lexer::readChar() {
  // 0 marks the end, so a real 0 byte in the input also ends lexing with EOF.
  ch = readPosition < input.size() ? static_cast<unsigned char>(input[readPosition]) : 0;
  position = readPosition;
  readPosition++;
}

unsigned char Lexer::peekChar() const {
  return readPosition < input.size() ? static_cast<unsigned char>(input[readPosition]) : 0;
}

void Lexer::skipWhitespace() {
  while (isWhitespace(ch)) readChar();
}

std::string_view Lexer::readIdentifier() {
  size_t start = position;
  while (isIdentByte(ch)) readChar();
  return input.substr(start, position - start);
}

// Points and minus signs are taken anywhere after the first digit, so "1-2.3.4" is one NUMBER
// token; the parser decides whether it is a number.
std::string_view Lexer::readNumber() {
  size_t start = position;
  while (isDigit(ch) || ch == '.' || ch == '-') readChar();
  return input.substr(start, position - start);
}

// No escapes: the string runs to the next single quote, or to the end (or a
// byte 0) when it is never closed.
std::string_view Lexer::readString() {
  // Skips the opening quote, so the literal excludes both quotes.
  readChar();
  size_t start = position;
  while (ch != '\'' && ch != 0) readChar();
  // end is the closing quote's index, or the input size when the string is unclosed.
  size_t end = position < input.size() ? position : input.size();
  return input.substr(start, end - start);
}

Token Lexer::NextToken() {
  skipWhitespace();
  Token tok;
  switch (ch) {
    // At the end ch stays 0 and readChar only moves past the input, so every later call gives EOF
    // too.
    case 0: tok = make(TokenType::EOF_, ""); break;
    case '=': tok = make(TokenType::EQ, "="); break;
    case '!':
      // The next byte is only peeked, so a lone "!" is ILLEGAL and the byte after it is lexed
      // afresh.
      if (peekChar() == '=') {
        readChar();
        tok = make(TokenType::NEQ, "!=");
      } else {
        tok = make(TokenType::ILLEGAL, "!");
      }
      break;
    case '<':
      if (peekChar() == '=') {
        readChar();
        tok = make(TokenType::LTE, "<=");
      } else {
        tok = make(TokenType::LT, "<");
      }
      break;
    case '>':
      if (peekChar() == '=') {
        readChar();
        tok = make(TokenType::GTE, ">=");
      } else {
        tok = make(TokenType::GT, ">");
      }
      break;
    case '(': tok = make(TokenType::LPAREN, "("); break;
    case ')': tok = make(TokenType::RPAREN, ")"); break;
    case '[': tok = make(TokenType::LBRACKET, "["); break;
    case ']': tok = make(TokenType::RBRACKET, "]"); break;
    case ',': tok = make(TokenType::COMMA, ","); break;
    // readString leaves ch on the closing quote, or on the end, and the final readChar steps over
    // it.
    case '\'': tok = make(TokenType::STRING, readString()); break;
    default:
      if (isLetter(ch)) {
        std::string_view ident = readIdentifier();
        // The direct return skips the final readChar, which would otherwise drop the byte right
        // after the identifier.
        return make(LookupIdent(ident), ident);
      }
      if (isDigit(ch)) return make(TokenType::NUMBER, readNumber());
      // The byte read as a code point, in UTF-8.
      if (ch < 0x80) {
        tok.Literal.assign(1, static_cast<char>(ch));
      } else {
        // These are the two UTF-8 bytes of code point ch; for example 0xA7 becomes 0xC2 0xA7.
        tok.Literal.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        tok.Literal.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
      }
      tok.Type = TokenType::ILLEGAL;
  }
  readChar();
  return tok;
}

}  // namespace filter
