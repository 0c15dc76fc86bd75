/*
 * Builds parameterized SELECT and COUNT statements from a view definition. BuildSQLQuery first
 * checks every name against the identifier rule and the aggregate list, then appends clauses in a
 * fixed order. The filter module supplies the WHERE text and its parameter values. ParamTexts
 * turns those values into the text sent to the server, and FormatParams renders them for the log.
 */
#include "db/query_builder.h"

#include <array>
#include <charconv>
#include <strings.h>

#include "common/go_format.h"
#include "filter/lexer.h"
#include "filter/sql.h"

namespace db {

namespace {

// IsAllowedAggregate compares against these names without regard to case.
constexpr std::array<std::string_view, 20> kAggregates = {
    "avg",      "bit_and",   "bit_or",    "bit_xor",    "bool_and",   "bool_or",     "count",
    "every",    "max",       "min",       "sum",        "array_agg",  "json_agg",    "jsonb_agg",
    "stddev",   "stddev_pop", "stddev_samp", "variance", "var_pop",    "var_samp",
};

// The error names the role of the rejected text, e.g. "invalid sort field: " followed by the
// quoted name.
common::Status checkName(std::string_view what, std::string_view name) {
  if (IsIdentifier(name)) return common::Status::OK();
  return common::Fail("invalid " + std::string(what) + ": " + common::Quote(name));
}

void joinNames(std::string& out, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); i++) {
    if (i) out += ", ";
    out += names[i];
  }
}

// The WHERE part, only for a present, non-empty filter.
common::Status appendCondition(std::string& sql, std::vector<filter::Value>& params, const models::ViewDefine& view) {
  // params is replaced only when the built condition has text; otherwise it keeps whatever it
  // held, here an empty list.
  if (!view.Filter || view.Filter->empty()) return common::Status::OK();
  auto cond = filter::BuildFilter(*view.Filter);
  if (!cond) return cond.takeError();
  if (!cond->text.empty()) {
    sql += " WHERE ";
    sql += cond->text;
    params = std::move(cond->params);
  }
  return common::Status::OK();
}

}  // namespace

// An empty name fails, and so does one whose first byte is not a letter.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || !filter::isLetter(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name.substr(1)) {
    if (!filter::isIdentByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsAllowedAggregate(std::string_view op) {
  for (auto a : kAggregates) {
    // Sizes must match first, so "COUNT" matches "count" but "counts" does not.
    if (a.size() == op.size() && strncasecmp(a.data(), op.data(), a.size()) == 0) return true;
  }
  return false;
}

common::Result<Statement> BuildSQLQuery(std::string_view table, const models::ViewDefine& view) {
  for (const auto& g : view.GroupByFields) {
    if (auto st = checkName("group by field", g); !st) return common::Fail(st.error());
  }
  for (const auto& a : view.AggregateFields) {
    if (auto st = checkName("aggregate field", a.Field); !st) return common::Fail(st.error());
    if (auto st = checkName("aggregate function", a.Op); !st) return common::Fail(st.error());
    if (!IsAllowedAggregate(a.Op)) return common::Fail("unsupported aggregate function: " + common::Quote(a.Op));
  }
  // Distinct fields are checked only when no aggregate is given, because aggregates replace the
  // DISTINCT list in the select.
  if (view.AggregateFields.empty()) {
    for (const auto& d : view.DistinctFields) {
      if (auto st = checkName("distinct field", d); !st) return common::Fail(st.error());
    }
  }
  for (const auto& s : view.SortFields) {
    if (auto st = checkName("sort field", s.Field); !st) return common::Fail(st.error());
  }

  Statement out;
  std::string& sql = out.sql;
  sql = "SELECT ";
  if (!view.AggregateFields.empty()) {
    joinNames(sql, view.GroupByFields);
    // first marks whether a comma is needed; group by [a] with sum of x gives "SELECT a, sum(x) as
    // sum_x".
    bool first = view.GroupByFields.empty();
    for (const auto& a : view.AggregateFields) {
      if (!first) sql += ", ";
      first = false;
      // The alias keeps the function name as written, so "SUM" over x becomes "SUM_x".
      sql += a.Op + "(" + a.Field + ") as " + a.Op + "_" + a.Field;
    }
  } else if (!view.DistinctFields.empty()) {
    sql += "DISTINCT ";
    joinNames(sql, view.DistinctFields);
  } else {
    sql += "*";
  }
  sql += " FROM ";
  // The table text is appended as given; nothing in this function checks it.
  sql += table;

  if (auto st = appendCondition(sql, out.params, view); !st) return common::Fail(st.error());

  if (!view.GroupByFields.empty()) {
    sql += " GROUP BY ";
    joinNames(sql, view.GroupByFields);
  }
  if (!view.SortFields.empty()) {
    sql += " ORDER BY ";
    for (size_t i = 0; i < view.SortFields.size(); i++) {
      if (i) sql += ", ";
      sql += view.SortFields[i].Field;
      sql += view.SortFields[i].Ascending ? " ASC" : " DESC";
    }
  }
  // OFFSET appears only together with LIMIT, and only for a start above 0; the limit is SliceEnd
  // itself.
  if (view.SliceEnd) {
    sql += " LIMIT " + std::to_string(*view.SliceEnd);
    if (view.SliceStart && *view.SliceStart > 0) sql += " OFFSET " + std::to_string(*view.SliceStart);
  }
  return out;
}

// The count shares the view's condition and parameters, but ignores grouping, sorting and slicing.
// No field names are checked.
common::Result<Statement> BuildCountQuery(std::string_view table, const models::ViewDefine& view) {
  Statement out;
  out.sql = "SELECT COUNT(*) FROM ";
  out.sql += table;
  if (auto st = appendCondition(out.sql, out.params, view); !st) return common::Fail(st.error());
  return out;
}

std::vector<std::string> ParamTexts(const std::vector<filter::Value>& params) {
  std::vector<std::string> out;
  out.reserve(params.size());
  for (const auto& p : params) {
    if (auto* d = std::get_if<double>(&p)) {
      // Shortest digits that read back as the same double.
      char buf[64];
      // to_chars without a precision gives the shortest round-trip form, e.g. 0.1 becomes "0.1"
      // rather than 17 digits.
      auto r = std::to_chars(buf, buf + sizeof buf, *d);
      out.emplace_back(buf, r.ptr - buf);
    } else {
      std::string s;
      filter::AppendValue(s, p);
      out.push_back(std::move(s));
    }
  }
  return out;
}

// Values are separated by single spaces, with no commas.
std::string FormatParams(const std::vector<filter::Value>& params) {
  std::string out = "[";
  for (size_t i = 0; i < params.size(); i++) {
    if (i) out += ' ';
    filter::AppendValue(out, params[i]);
  }
  out += ']';
  return out;
}

}  // namespace db
