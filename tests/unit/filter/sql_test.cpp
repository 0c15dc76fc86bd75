/*
 * Tests BuildFilter, which parses a filter string into a SQL condition: text with numbered
 * placeholders $1..$n plus a params list whose values follow the same order. ToSQL is tried
 * directly on hand-built nodes, and adjustPlaceholders is checked on its renumbering of existing
 * text. A seeded random generator and the placeholdersInOrder checker enforce the numbering
 * invariant across thousands of filters. The last test feeds megabyte-sized inputs and an
 * over-deep chain of "not".
 */
#include "filter/sql.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "filter/parser.h"

namespace filter {
namespace {

using Params = std::vector<Value>;

// Tags each param with its variant kind, so int 1 and double 1 differ; for example {int64 10,
// string "AU"} renders as "i:10 | s:AU".
std::string show(const Params& ps) {
  std::string out;
  for (const auto& p : ps) {
    if (!out.empty()) out += " | ";
    if (std::holds_alternative<int64_t>(p)) out += "i:";
    if (std::holds_alternative<double>(p)) out += "d:";
    if (std::holds_alternative<std::string>(p)) out += "s:";
    AppendValue(out, p);
  }
  return out;
}

// Operators come out upper-cased (AND, OR, NOT, NOT IN), and each compound is wrapped in
// parentheses. Every value, duplicates included, gets its own placeholder. A "$1" inside a string
// literal goes only into params. Field names keep their case. Literal logical operators such as
// "=", "not" and "notin" are upper-cased as written.
TEST(BuildFilter, Translations) {
  static const struct {
    const char* filter;
    const char* text;
    const char* params;
  } cases[] = {
      {"price > 10 and symbol in ['AU', 'AG']", "(price > $1 AND symbol IN ($2, $3))", "i:10 | s:AU | s:AG"},
      {"(price > 10 and qty <= 5) or not side = 'B'", "((price > $1 AND qty <= $2) OR NOT (side = $3))",
       "i:10 | i:5 | s:B"},
      {"a = 1 and (b = 2 or c = 3)", "(a = $1 AND (b = $2 OR c = $3))", "i:1 | i:2 | i:3"},
      {"a in [1, 2, 3, 4, 5] and b in [6, 7, 8, 9, 10]",
       "(a IN ($1, $2, $3, $4, $5) AND b IN ($6, $7, $8, $9, $10))", "i:1 | i:2 | i:3 | i:4 | i:5 | i:6 | i:7 | i:8 | i:9 | i:10"},
      {"x = 0 or y in [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]",
       "(x = $1 OR y IN ($2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12))",
       "i:0 | i:1 | i:2 | i:3 | i:4 | i:5 | i:6 | i:7 | i:8 | i:9 | i:10 | i:11"},
      {"a = 1", "a = $1", "i:1"},
      {"p >= 2.5", "p >= $1", "d:2.5"},
      {"s != 'x y'", "s != $1", "s:x y"},
      {"side notin ['B', 'S']", "side NOT IN ($1, $2)", "s:B | s:S"},
      {"a in [1, 1]", "a IN ($1, $2)", "i:1 | i:1"},
      {"a in []", "a IN ()", ""},
      {"not not a = 1", "NOT (NOT (a = $1))", "i:1"},
      {"a = 1 or b = 2", "(a = $1 OR b = $2)", "i:1 | i:2"},
      {"Price = 1 or B = 2", "(Price = $1 OR B = $2)", "i:1 | i:2"},
      {"s = 'x$1' and t = 2", "(s = $1 AND t = $2)", "s:x$1 | i:2"},
      {"price > 10 volume < 5", "price > $1", "i:10"},
      {"a = 1 AND b = 2", "a = $1", "i:1"},
      {"a = 1 = b = 2", "(a = $1 = b = $2)", "i:1 | i:2"},
      {"a = 1 not b = 2", "(a = $1 NOT b = $2)", "i:1 | i:2"},
      {"a = 1 notin b = 2", "(a = $1 NOTIN b = $2)", "i:1 | i:2"},
      {"a=1 and b=2 and c=3 and d=4 and e=5 and f=6 and g=7 and h=8 and i=9 and j=10",
       "(((((((((a = $1 AND b = $2) AND c = $3) AND d = $4) AND e = $5) AND f = $6) AND g = $7) AND h = $8) AND i = $9) AND j = $10)",
       "i:1 | i:2 | i:3 | i:4 | i:5 | i:6 | i:7 | i:8 | i:9 | i:10"},
  };
  for (const auto& c : cases) {
    auto got = BuildFilter(c.filter);
    // No row uses "error" as its text; the branch lets a row expect failure instead.
    if (std::string(c.text) == "error") {
      EXPECT_FALSE(got.ok()) << c.filter;
      continue;
    }
    // ASSERT ends the loop at the first case that fails to compile and reports its error.
    ASSERT_TRUE(got.ok()) << c.filter << ": " << got.error();
    EXPECT_EQ(got->text, c.text) << c.filter;
    EXPECT_EQ(show(got->params), c.params) << c.filter;
  }
}

// Parser failures surface with "parse error: " in front of the parser's own message.
TEST(BuildFilter, Errors) {
  static const struct {
    const char* filter;
    const char* error;
  } cases[] = {
      {"", "parse error: expected identifier, got EOF"},
      {" \n", "parse error: expected identifier, got EOF"},
      {"a = ", "parse error: unexpected token type for value: EOF"},
      {"(a = 1", "parse error: expected ), got EOF"},
      {"a in [1 2]", "parse error: expected comma or ], got NUMBER"},
  };
  for (const auto& c : cases) {
    auto got = BuildFilter(c.filter);
    ASSERT_FALSE(got.ok()) << c.filter;
    EXPECT_EQ(got.error(), c.error) << c.filter;
  }
}

TEST(ToSQL, NoTreeAndUnknownOperator) {
  // With no tree there is nothing to translate, and the result is success with empty text and no
  // params.
  auto none = ToSQL(nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->text, "");
  EXPECT_TRUE(none->params.empty());

  ComparisonExpression bad;
  bad.Left = "a";
  bad.Operator = "~";
  bad.Right = int64_t{1};
  // A comparison operator outside the known set fails and names that operator.
  auto r = ToSQL(&bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown operator: ~");

  // Of two failing operands the left one decides.
  ComparisonExpression bad2 = bad;
  bad2.Operator = "==";
  LogicalExpression both;
  both.Left = &bad2;
  both.Operator = "and";
  both.Right = &bad;
  EXPECT_EQ(ToSQL(&both).error(), "unknown operator: ==");
}

// Adds offset to each $N as a whole number, so $99 plus 900 becomes $999 and $100 becomes $1000. A
// "$" not followed by digits is left as it is.
TEST(AdjustPlaceholders, Renumbers) {
  static const struct {
    const char* text;
    size_t offset;
    const char* want;
  } cases[] = {
      {"b IN ($1, $2, $3, $4, $5)", 5, "b IN ($6, $7, $8, $9, $10)"},
      {"y IN ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)", 1,
       "y IN ($2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)"},
      {"(b = $1 OR c = $2)", 1, "(b = $2 OR c = $3)"},
      {"a = $1", 0, "a = $1"},
      {"a = $99 AND b = $100", 900, "a = $999 AND b = $1000"},
      {"a = $ AND b = $x", 3, "a = $ AND b = $x"},
      {"", 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(adjustPlaceholders(c.text, c.offset), c.want) << c.text;
}

// Checks the invariant: placeholders $1..$n left to right, each once, and n
// values in the list.
::testing::AssertionResult placeholdersInOrder(const Condition& c) {
  // The number the next placeholder must carry, starting at 1.
  size_t next = 1;
  for (size_t i = 0; i < c.text.size(); i++) {
    if (c.text[i] != '$') continue;
    size_t j = i + 1;
    while (j < c.text.size() && isdigit(static_cast<unsigned char>(c.text[j]))) j++;
    // Any "$" in text counts, so string values must reach params rather than text, or this fails.
    if (j == i + 1) return ::testing::AssertionFailure() << "bare $ in " << c.text;
    // Only the digits run is converted; for example "$12" gives 12.
    size_t n = std::stoul(c.text.substr(i + 1, j - i - 1));
    if (n != next) return ::testing::AssertionFailure() << "expected $" << next << " got $" << n << " in " << c.text;
    next++;
  }
  // After the scan, next - 1 is the number of placeholders seen, and it must equal the number of
  // params.
  if (next - 1 != c.params.size()) {
    return ::testing::AssertionFailure() << next - 1 << " placeholders, " << c.params.size() << " params";
  }
  return ::testing::AssertionSuccess();
}

// A random filter over the whole grammar, including operators used as infix
// ones and strings that hold "$".
std::string randomFilter(std::mt19937& rng, int depth) {
  // pick(n) yields a value in [0, n) from the generator's output by modulo.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* fields[] = {"a", "price", "s", "价格"};
  static const char* cmps[] = {"=", "!=", "<", "<=", ">", ">="};
  // "and" and "or" appear twice, so together they make up four of the nine draws. The other
  // entries build filters that either fail to compile or keep a literal logical operator.
  static const char* infix[] = {"and", "or", "and", "or", "=", "<", "not", "in", "notin"};
  auto value = [&]() -> std::string {
    switch (pick(4)) {
      case 0: return std::to_string(pick(100000));
      case 1: return std::to_string(pick(100)) + "." + std::to_string(pick(100));
      // Values such as '$7' check that a "$" inside a string never disturbs the numbering.
      case 2: return "'$" + std::to_string(pick(20)) + "'";
      default: return "'x y'";
    }
  };
  std::string atom;
  // depth limits both parenthesized sub-filters and right-hand chains; at depth 0 only a single
  // atom comes out.
  if (depth > 0 && pick(3) == 0) {
    atom = "(" + randomFilter(rng, depth - 1) + ")";
  } else if (pick(2) == 0) {
    atom = std::string(fields[pick(4)]) + " " + cmps[pick(6)] + " " + value();
  } else {
    atom = std::string(fields[pick(4)]) + (pick(2) ? " in [" : " notin [");
    // Lists hold 0 to 12 values, so empty lists and placeholder numbers crossing from $9 to $10
    // both occur.
    int n = pick(13);
    for (int i = 0; i < n; i++) atom += (i ? ", " : "") + value();
    atom += "]";
  }
  if (pick(4) == 0) atom = "not " + atom;
  if (depth > 0 && pick(2) == 0) return atom + " " + infix[pick(9)] + " " + randomFilter(rng, depth - 1);
  return atom;
}

TEST(BuildFilter, PlaceholderInvariantOnGeneratedFilters) {
  // A fixed seed yields the same filters on every run, so failures can be reproduced.
  std::mt19937 rng(20261215);
  int compiled = 0;
  for (int i = 0; i < 5000; i++) {
    std::string f = randomFilter(rng, 4);
    auto c = BuildFilter(f);
    // Filters that do not compile are skipped, since only successful conditions carry the
    // invariant.
    if (!c) continue;
    compiled++;
    EXPECT_TRUE(placeholdersInOrder(*c)) << f;
    // Same text, same condition.
    auto again = BuildFilter(f);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->text, c->text);
  }
  // At least half of the 5000 must compile, so the invariant is actually exercised.
  EXPECT_GT(compiled, 2500);
}

// Filters of a megabyte compile in linear time and without deep recursion.
TEST(BuildFilter, HostileSizes) {
  // Grows to at least 1 << 20 = 1048576 bytes, 9 bytes per " or a = 1", which is about 116500
  // terms. Because "or" groups left, the tree is that deep down its left side. terms counts the
  // params expected.
  std::string chain = "a = 1";
  size_t terms = 1;
  while (chain.size() < (1 << 20)) {
    chain += " or a = 1";
    terms++;
  }
  auto c = BuildFilter(chain);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(placeholdersInOrder(*c));
  EXPECT_EQ(c->params.size(), terms);

  // About 350000 list entries of "1, " (3 bytes each), all in a single IN.
  std::string list = "a in [";
  while (list.size() < (1 << 20)) list += "1, ";
  list += "1]";
  auto l = BuildFilter(list);
  ASSERT_TRUE(l.ok());
  EXPECT_TRUE(placeholdersInOrder(*l));

  std::string nots;
  // 100000 "not" exceed the nesting bound. rfind(prefix, 0) == 0 checks that the error starts with
  // the prefix.
  for (int i = 0; i < 100000; i++) nots += "not ";
  nots += "a = 1";
  auto n = BuildFilter(nots);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().rfind("parse error: filter is nested too deeply", 0), 0u) << n.error();
}

}  // namespace
}  // namespace filter
