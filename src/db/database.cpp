/*
 * Counts a view's matching rows: a count statement that fails to build returns its error without
 * touching the pool; otherwise one integer query runs.
 */
#include "db/database.h"

#include "db/rows.h"

namespace db {

asio::awaitable<common::Result<int64_t>> Database::GetTotalCount(std::string table,
                                                                 const models::ViewDefine& view) const {
  auto stmt = BuildCountQuery(table, view);
  if (!stmt) co_return stmt.takeError();
  co_return co_await QueryInt(pool_, std::move(stmt->sql), ParamTexts(stmt->params));
}

}  // namespace db
