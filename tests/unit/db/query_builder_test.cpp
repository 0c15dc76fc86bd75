/*
 * Checks BuildSQLQuery and BuildCountQuery, which turn a ViewDefine into SQL with $n placeholders
 * plus a parameter list. It also checks the aggregate allow-list and ParamTexts. Each case edits
 * an empty ViewDefine, builds against a fixed table name, and compares the SQL and the parameters
 * printed by FormatParams. Failing cases are matched by a substring of their error.
 */
#include "db/query_builder.h"

#include <gtest/gtest.h>

namespace db {
namespace {

using models::ViewDefine;

// Prints a parameter list such as "[10 AU AG]", so params can be compared as text.
std::string show(const std::vector<filter::Value>& ps) { return FormatParams(ps); }

TEST(BuildSQLQuery, Statements) {
  struct Case {
    std::string name;
    std::function<void(ViewDefine&)> make;
    std::string sql;  // or "error: <substring>"
    std::string params;
    // An empty count means the count query is not checked for that case.
    std::string count;
  };
  const Case cases[] = {
      {"worked example",
       [](ViewDefine& v) {
         // Filter literals become parameters in order of appearance (10 as $1, 'AU' as $2, 'AG' as
         // $3), and the whole WHERE is wrapped in parentheses.
         v.Filter = "price > 10 and symbol in ['AU', 'AG']";
         v.GroupByFields = {"symbol"};
         v.AggregateFields = {{"volume", "sum"}, {"price", "avg"}};
         v.SortFields = {{"symbol", true}};
         // SliceEnd is used as the LIMIT itself, not as an end index, so start 20 and end 10 give
         // LIMIT 10 OFFSET 20.
         v.SliceStart = 20;
         v.SliceEnd = 10;
         // DISTINCT is left out when aggregates are present, as the expected SQL shows.
         v.DistinctFields = {"id"};
       },
       "SELECT symbol, sum(volume) as sum_volume, avg(price) as avg_price FROM public.\"Trade\" WHERE (price > $1 AND "
       "symbol IN ($2, $3)) GROUP BY symbol ORDER BY symbol ASC LIMIT 10 OFFSET 20",
       "[10 AU AG]", "SELECT COUNT(*) FROM public.\"Trade\" WHERE (price > $1 AND symbol IN ($2, $3))"},
      {"distinct example",
       [](ViewDefine& v) {
         v.DistinctFields = {"symbol", "side"};
         // false sorts DESC and true sorts ASC, in the order listed.
         v.SortFields = {{"symbol", false}, {"side", true}};
         v.SliceEnd = 100;
       },
       "SELECT DISTINCT symbol, side FROM public.\"Trade\" ORDER BY symbol DESC, side ASC LIMIT 100", "[]",
       "SELECT COUNT(*) FROM public.\"Trade\""},
      {"empty", [](ViewDefine&) {}, "SELECT * FROM public.\"Trade\"", "[]", "SELECT COUNT(*) FROM public.\"Trade\""},
      {"empty filter", [](ViewDefine& v) { v.Filter = ""; }, "SELECT * FROM public.\"Trade\"", "[]",
       "SELECT COUNT(*) FROM public.\"Trade\""},
      {"blank filter", [](ViewDefine& v) { v.Filter = "  "; }, "error: parse error: expected identifier, got EOF", "",
       ""},
      {"group without aggregates", [](ViewDefine& v) { v.GroupByFields = {"symbol"}; },
       "SELECT * FROM public.\"Trade\" GROUP BY symbol", "[]", ""},
      {"aggregates without group", [](ViewDefine& v) { v.AggregateFields = {{"volume", "SUM"}}; },
       "SELECT SUM(volume) as SUM_volume FROM public.\"Trade\"", "[]", ""},
      {"distinct ignored with aggregates",
       [](ViewDefine& v) {
         v.AggregateFields = {{"volume", "max"}};
         // With aggregates present, distinct names are not checked at all, so even this invalid
         // name passes.
         v.DistinctFields = {"not an identifier"};
       },
       "SELECT max(volume) as max_volume FROM public.\"Trade\"", "[]", ""},
      {"limit 0", [](ViewDefine& v) { v.SliceEnd = 0; }, "SELECT * FROM public.\"Trade\" LIMIT 0", "[]", ""},
      {"negative limit", [](ViewDefine& v) { v.SliceEnd = -1; }, "SELECT * FROM public.\"Trade\" LIMIT -1", "[]", ""},
      {"start 0",
       [](ViewDefine& v) {
         // An OFFSET of 0 is left out; a start with no end gives neither LIMIT nor OFFSET.
         v.SliceStart = 0;
         v.SliceEnd = 5;
       },
       "SELECT * FROM public.\"Trade\" LIMIT 5", "[]", ""},
      {"start without end", [](ViewDefine& v) { v.SliceStart = 5; }, "SELECT * FROM public.\"Trade\"", "[]", ""},
      {"sort default descending", [](ViewDefine& v) { v.SortFields = {{"symbol", false}}; },
       "SELECT * FROM public.\"Trade\" ORDER BY symbol DESC", "[]", ""},
      {"double and text params", [](ViewDefine& v) { v.Filter = "p >= 2.5 and s = 'x y' or n = 1000000.0"; },
       "SELECT * FROM public.\"Trade\" WHERE ((p >= $1 AND s = $2) OR n = $3)", "[2.5 x y 1e+06]", ""},
      {"utf-8 names", [](ViewDefine& v) { v.GroupByFields = {"价格"}; }, "SELECT * FROM public.\"Trade\" GROUP BY 价格",
       "[]", ""},
      {"bad group name", [](ViewDefine& v) { v.GroupByFields = {"price desc"}; }, "error: invalid group by field", "",
       ""},
      {"dotted sort", [](ViewDefine& v) { v.SortFields = {{"t.price", true}}; }, "error: invalid sort field", "", ""},
      {"empty name", [](ViewDefine& v) { v.DistinctFields = {""}; }, "error: invalid distinct field", "", ""},
      {"quote in name", [](ViewDefine& v) { v.DistinctFields = {"a\"b"}; }, "error: invalid distinct field", "", ""},
      {"semicolon", [](ViewDefine& v) { v.GroupByFields = {"a;drop"}; }, "error: invalid group by field", "", ""},
      {"call as field", [](ViewDefine& v) { v.AggregateFields = {{"count(*)", "sum"}}; },
       "error: invalid aggregate field", "", ""},
      {"digit first", [](ViewDefine& v) { v.SortFields = {{"1a", true}}; }, "error: invalid sort field", "", ""},
      {"function not allowed", [](ViewDefine& v) { v.AggregateFields = {{"id", "pg_sleep"}}; },
       "error: unsupported aggregate function: \"pg_sleep\"", "", ""},
      {"names checked before the filter",
       [](ViewDefine& v) {
         // Field names are checked before the filter is parsed, so the sort-name error is reported
         // instead of the parse error for "(".
         v.Filter = "(";
         v.SortFields = {{"a b", true}};
       },
       "error: invalid sort field", "", ""},
  };
  for (const auto& c : cases) {
    ViewDefine v;
    c.make(v);
    auto got = BuildSQLQuery("public.\"Trade\"", v);
    // An expected sql starting with "error: " marks a case that must fail.
    if (c.sql.rfind("error: ", 0) == 0) {
      ASSERT_FALSE(got.ok()) << c.name;
      // substr(7) drops the "error: " prefix, leaving the text to look for.
      EXPECT_NE(got.error().find(c.sql.substr(7)), std::string::npos) << c.name << ": " << got.error();
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(got->sql, c.sql) << c.name;
    EXPECT_EQ(show(got->params), c.params) << c.name;
    if (!c.count.empty()) {
      // The count query keeps only FROM and WHERE, dropping grouping, ordering and limits, and it
      // must carry the same parameters.
      auto count = BuildCountQuery("public.\"Trade\"", v);
      ASSERT_TRUE(count.ok());
      EXPECT_EQ(count->sql, c.count) << c.name;
      EXPECT_EQ(show(count->params), c.params) << c.name;
    }
  }
}

// Names match without regard to case ("Avg", "STDDEV"). Anything not on the list is rejected,
// including string_agg, the empty name and server functions such as pg_sleep.
TEST(BuildSQLQuery, AggregateAllowList) {
  for (const char* op : {"avg", "bit_and", "bit_or", "bit_xor", "bool_and", "bool_or", "count", "every", "max", "min",
                         "sum", "array_agg", "json_agg", "jsonb_agg", "stddev", "stddev_pop", "stddev_samp",
                         "variance", "var_pop", "var_samp", "Avg", "STDDEV"}) {
    EXPECT_TRUE(IsAllowedAggregate(op)) << op;
  }
  for (const char* op : {"pg_sleep", "pg_terminate_backend", "pg_read_file", "string_agg", "sum2", "", "lo_import"}) {
    EXPECT_FALSE(IsAllowedAggregate(op)) << op;
  }
}

// Each parameter's text must read back as the same value: the shortest round-trip form for doubles
// ("0.1", "1e+300"), and strings kept exactly, even when they contain "$1".
TEST(ParamTexts, ReadBackExactly) {
  std::vector<filter::Value> ps = {int64_t{-5}, 0.1, 1e300, std::string("x$1")};
  EXPECT_EQ(ParamTexts(ps), (std::vector<std::string>{"-5", "0.1", "1e+300", "x$1"}));
}

}  // namespace
}  // namespace db
