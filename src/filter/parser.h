// The filter parser: precedence climbing with one token of lookahead.
#pragma once

#include <string>

#include "common/result.h"
#include "filter/ast.h"
#include "filter/lexer.h"
#include "filter/token.h"

namespace filter {

// Nesting deeper than this ("(", "not", or a right operand that binds more
// tightly than its left) fails with a parse error instead of exhausting the
// stack. Real filters nest a handful of levels; left-leaning chains such as
// a long run of "or" do not count here and are compiled whatever their length.
constexpr int kMaxDepth = 1000;

// The precedence of an infix kind; 1 for kinds without a row.
int Precedence(TokenType t);

class Parser {
 public:
  explicit Parser(Lexer l);

  // Parses one expression at the lowest level. Tokens after the first
  // complete expression are ignored.
  common::Result<Tree> ParseExpression();

 private:
  void nextToken();
  int curPrecedence() const { return Precedence(curToken.Type); }
  int peekPrecedence() const { return Precedence(peekToken.Type); }

  const Expression* parseExpression(int level);
  const Expression* parseAtomicExpression();
  const Expression* parseInfixExpression(const Expression* left);
  bool parseValue(Value& out);
  const Expression* fail(std::string message);

  Lexer l;
  Token curToken;
  Token peekToken;

  Tree* tree_ = nullptr;
  int depth_ = 0;
  std::string error_;
};

inline Parser NewParser(Lexer l) { return Parser(std::move(l)); }

}  // namespace filter
