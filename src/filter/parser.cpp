/*
 * Builds an expression tree from tokens by precedence climbing. The parser keeps a current and a
 * lookahead token. ParseExpression points tree_ at a fresh Tree that receives all nodes, resets
 * depth and error, and parses from level 1. parseExpression reads a "not" prefix or an atom, then
 * folds in infix operators while the lookahead's precedence exceeds its level. Each failure goes
 * through fail, which records a message and returns null, and every caller passes the null up.
 */
#include "filter/parser.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace filter {

namespace {

// Precedence of each kind that acts as an infix operator; 1 (the lowest, a
// whole filter) for every other kind.
constexpr std::array<int, 22> precedences = [] {
  std::array<int, 22> p{};
  // Every other kind, such as RPAREN, COMMA or EOF, gets 1, which never exceeds a level, so it
  // stops the infix loop.
  p.fill(1);
  p[static_cast<int>(TokenType::OR)] = 2;
  p[static_cast<int>(TokenType::AND)] = 3;
  p[static_cast<int>(TokenType::EQ)] = 4;
  p[static_cast<int>(TokenType::NEQ)] = 4;
  p[static_cast<int>(TokenType::LT)] = 5;
  p[static_cast<int>(TokenType::GT)] = 5;
  p[static_cast<int>(TokenType::LTE)] = 5;
  p[static_cast<int>(TokenType::GTE)] = 5;
  p[static_cast<int>(TokenType::IN)] = 5;
  p[static_cast<int>(TokenType::NOTIN)] = 5;
  p[static_cast<int>(TokenType::NOT)] = 6;
  return p;
}();

}  // namespace

int Precedence(TokenType t) {
  auto i = static_cast<int>(t);
  // Values outside the table also get 1, so a stray enum value cannot read out of bounds.
  return i >= 0 && i < static_cast<int>(precedences.size()) ? precedences[i] : 1;
}

namespace {

std::string kindName(TokenType t) { return std::string(String(t)); }

bool isComparison(TokenType t) {
  return t == TokenType::EQ || t == TokenType::NEQ || t == TokenType::GT || t == TokenType::GTE ||
         t == TokenType::LT || t == TokenType::LTE;
}

}  // namespace

Parser::Parser(Lexer lexer) : l(std::move(lexer)) {
  // The first call fills peekToken and the second moves it into curToken, so both are valid before
  // parsing.
  nextToken();
  nextToken();
}

void Parser::nextToken() {
  curToken = std::move(peekToken);
  peekToken = l.NextToken();
}

const Expression* Parser::fail(std::string message) {
  // Only the first message is kept.
  if (error_.empty()) error_ = std::move(message);
  return nullptr;
}

common::Result<Tree> Parser::ParseExpression() {
  Tree tree;
  // Nodes are owned through unique_ptr, so their addresses survive the Tree being moved out on
  // return, and root stays valid.
  tree_ = &tree;
  depth_ = 0;
  error_.clear();
  const Expression* root = parseExpression(1);
  // Cleared so the parser holds no pointer to the local Tree after it has been returned.
  tree_ = nullptr;
  if (!root) return common::Fail(error_);
  tree.root = root;
  return tree;
}

// expression := unary { infix-operator expression }
// unary      := "not" unary | atom
const Expression* Parser::parseExpression(int level) {
  // depth_ counts active parseExpression calls; a failure returns without decrementing, and
  // ParseExpression resets it for the next parse.
  if (++depth_ > kMaxDepth) {
    return fail("filter is nested too deeply (more than " + std::to_string(kMaxDepth) + " levels)");
  }
  const Expression* left;
  if (curToken.Type == TokenType::NOT) {
    nextToken();
    // Level 6 is above every infix precedence, so in "not a = 1 and b = 2" only "a = 1" is
    // negated.
    const Expression* operand = parseExpression(6);
    if (!operand) return nullptr;
    auto* n = tree_->Make<NotExpression>();
    n->Operand = operand;
    left = n;
  } else {
    left = parseAtomicExpression();
    if (!left) return nullptr;
  }
  // For "a = 1 or b = 2 and c = 3", OR (2) enters a right operand at level 2, where AND (3 > 2)
  // binds, giving a = 1 or (b = 2 and c = 3). Equal precedences fail the strict test and associate
  // left, and each iteration returns before the next, so long chains do not raise depth_.
  while (peekToken.Type != TokenType::EOF_ && level < peekPrecedence()) {
    nextToken();
    left = parseInfixExpression(left);
    if (!left) return nullptr;
  }
  --depth_;
  return left;
}

// infix := left operator expression(precedence of operator)
const Expression* Parser::parseInfixExpression(const Expression* left) {
  // The literal is copied before nextToken overwrites curToken. Any kind above the level,
  // comparison and "not" tokens included, becomes a LogicalExpression carrying that literal.
  std::string op = curToken.Literal;
  int prec = curPrecedence();
  nextToken();
  const Expression* right = parseExpression(prec);
  if (!right) return nullptr;
  auto* n = tree_->Make<LogicalExpression>();
  n->Left = left;
  n->Operator = std::move(op);
  n->Right = right;
  return n;
}

// atom := "(" expression ")" | IDENT comparison value | IDENT (in|notin) "[" [value {"," value}] [","] "]"
const Expression* Parser::parseAtomicExpression() {
  switch (curToken.Type) {
    case TokenType::LPAREN: {
      nextToken();
      const Expression* inner = parseExpression(1);
      if (!inner) return nullptr;
      // Convention: after an atom, curToken is its last token, so the closing parenthesis must be
      // the lookahead.
      if (peekToken.Type != TokenType::RPAREN) {
        return fail("expected ), got " + kindName(peekToken.Type));
      }
      nextToken();
      return inner;
    }
    case TokenType::IDENT: {
      std::string field = std::move(curToken.Literal);
      nextToken();
      if (isComparison(curToken.Type)) {
        auto* n = tree_->Make<ComparisonExpression>();
        n->Left = std::move(field);
        n->Operator = curToken.Literal;
        nextToken();
        // The value is left as curToken, keeping the convention that an atom ends on its own last
        // token.
        if (!parseValue(n->Right)) return nullptr;
        return n;
      }
      if (curToken.Type == TokenType::IN || curToken.Type == TokenType::NOTIN) {
        auto* n = tree_->Make<InExpression>();
        n->Left = std::move(field);
        n->Op = curToken.Literal;
        nextToken();
        if (curToken.Type != TokenType::LBRACKET) {
          return fail("expected [, got " + kindName(curToken.Type));
        }
        nextToken();
        // "[]" and a trailing comma as in "[1,]" are accepted: after the comma, curToken is
        // already the closing bracket.
        while (curToken.Type != TokenType::RBRACKET) {
          // Checked before parseValue so an unclosed list reports EOF rather than a bad value.
          if (curToken.Type == TokenType::EOF_) return fail("unexpected EOF");
          Value v;
          if (!parseValue(v)) return nullptr;
          n->Right.push_back(std::move(v));
          nextToken();
          if (curToken.Type == TokenType::COMMA) {
            nextToken();
          } else if (curToken.Type != TokenType::RBRACKET) {
            return fail("expected comma or ], got " + kindName(curToken.Type));
          }
        }
        return n;
      }
      return fail("unexpected token after identifier: " + kindName(curToken.Type));
    }
    default:
      return fail("expected identifier, got " + kindName(curToken.Type));
  }
}

// value := NUMBER | STRING
bool Parser::parseValue(Value& out) {
  if (curToken.Type == TokenType::STRING) {
    // Moving the literal out is possible because the next nextToken replaces curToken anyway.
    out = std::move(curToken.Literal);
    return true;
  }
  if (curToken.Type != TokenType::NUMBER) {
    fail("unexpected token type for value: " + kindName(curToken.Type));
    return false;
  }
  const std::string& lit = curToken.Literal;
  const char* begin = lit.data();
  const char* end = begin + lit.size();

  int64_t i = 0;
  auto r = std::from_chars(begin, end, i, 10);
  // The whole literal must be consumed: "12" gives 12, while "1.5" stops at the point and goes on
  // to the double path.
  if (r.ec == std::errc() && r.ptr == end) {
    out = i;
    return true;
  }
  // Not an integer (or beyond int64): a decimal double, if it is one. The
  // literal holds only digits, points and minus signs, so strtod sees no
  // exponent, hexadecimal or infinity forms.
  if (lit.find('-') == std::string::npos && lit.find('.') == lit.rfind('.')) {
    errno = 0;
    char* stop = nullptr;
    double d = std::strtod(begin, &stop);
    // stop must reach the end, and a literal too long to be finite, which strtod gives as
    // infinity, is rejected.
    if (stop == end && std::isfinite(d)) {
      out = d;
      return true;
    }
  }
  fail("could not parse number: " + lit);
  return false;
}

}  // namespace filter
