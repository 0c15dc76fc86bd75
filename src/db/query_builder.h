// Building the view statement and the count statement of a view definition.
//
// The statement text is made only of fixed words, the table reference (from
// a fixed table of names), the filter's condition, the slice integers and
// names that passed the identifier rule; every filter value travels as a
// parameter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "filter/ast.h"
#include "models/view_define.h"

namespace db {

struct Statement {
  std::string sql;
  std::vector<filter::Value> params;
};

// A plain identifier: a letter first, then identifier bytes.
bool IsIdentifier(std::string_view name);

// The aggregate functions a view may name: the built-in one-argument
// aggregates, matched without regard to case.
bool IsAllowedAggregate(std::string_view op);

// SELECT <list> FROM <table> [WHERE c] [GROUP BY ..] [ORDER BY ..] [LIMIT n [OFFSET m]]
common::Result<Statement> BuildSQLQuery(std::string_view table, const models::ViewDefine& view);

// SELECT COUNT(*) FROM <table> [WHERE c], with the view statement's condition.
common::Result<Statement> BuildCountQuery(std::string_view table, const models::ViewDefine& view);

// Parameters as the text the database reads them from.
std::vector<std::string> ParamTexts(const std::vector<filter::Value>& params);

// "[1 abc 2.5]": the parameter list as the request log shows it.
std::string FormatParams(const std::vector<filter::Value>& params);

}  // namespace db
