// Database: the wrapper round the connection pool, with the count of a view.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "db/pool.h"
#include "db/query_builder.h"
#include "models/view_define.h"

namespace db {

class Database {
 public:
  explicit Database(Pool& pool) : pool_(pool) {}

  Pool& pool() const { return pool_; }

  // The number of the table's rows that match the view's filter; 0 and the
  // error when the filter does not compile or the statement fails.
  // REQUIRES: view outlives the call.
  asio::awaitable<common::Result<int64_t>> GetTotalCount(std::string table, const models::ViewDefine& view) const;

 private:
  Pool& pool_;
};

inline Database NewDatabase(Pool& pool) { return Database(pool); }

}  // namespace db
