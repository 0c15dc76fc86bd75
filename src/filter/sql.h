// Translation of a filter into an SQL condition with numbered parameters.
//
// Invariant of every result: the placeholders of the text are $1..$n from
// left to right, each once, and params holds exactly n values ($k is the
// k-th). Values never enter the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "filter/ast.h"

namespace filter {

struct Condition {
  std::string text;
  std::vector<Value> params;
};

// Compiles a filter text. Parser failures come back as
// "parse error: <parser's message>".
common::Result<Condition> BuildFilter(std::string_view filter);

// Translates a tree (or no tree: empty condition). Work is linear in the size
// of the tree, whatever its shape.
common::Result<Condition> ToSQL(const Expression* expr);

// Adds offset to the number of every placeholder ("$" and the longest run of
// digits that follows) in text; each is rewritten exactly once.
std::string adjustPlaceholders(std::string_view text, size_t offset);

}  // namespace filter
