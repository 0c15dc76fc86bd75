// Request body → ViewDefine → BuildSQLQuery: never crashes; every name that
// reaches the statement passed the identifier rule, and the placeholder
// invariant holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/query_builder.h"
#include "invariant.h"
#include "json/view_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto view = json::ReadViewDefine(body);
  if (!view.ok()) return 0;
  auto stmt = db::BuildSQLQuery("public.\"Trade\"", *view);
  if (!stmt.ok()) return 0;
  CheckPlaceholders(stmt->sql, stmt->params.size());
  for (const auto& g : view->GroupByFields) {
    if (!db::IsIdentifier(g)) std::abort();
  }
  for (const auto& a : view->AggregateFields) {
    if (!db::IsIdentifier(a.Field) || !db::IsAllowedAggregate(a.Op)) std::abort();
  }
  if (view->AggregateFields.empty()) {
    for (const auto& d : view->DistinctFields) {
      if (!db::IsIdentifier(d)) std::abort();
    }
  }
  for (const auto& s : view->SortFields) {
    if (!db::IsIdentifier(s.Field)) std::abort();
  }
  // Nothing but the table reference may bring a quote into the statement.
  if (stmt->sql.find('\'') != std::string::npos || stmt->sql.find(';') != std::string::npos) std::abort();
  return 0;
}
