// The result set of one statement, read row by row as the rows arrive.
//
// It holds its connection until Close (or its end), which gives the
// connection back to the pool.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "db/pg_connection.h"
#include "db/pool.h"

namespace db {

class Rows {
 public:
  // Runs the statement and waits for its first result: a failure of the
  // statement itself comes back here.
  static asio::awaitable<common::Result<Rows>> Query(Pool& pool, std::string sql, std::vector<std::string> params);

  Rows(Rows&&) noexcept = default;
  Rows& operator=(Rows&&) noexcept = default;

  // The first result: column names and types.
  const PGresult* Columns() const { return first_.get(); }

  // Steps to the next row; false at the end, and on a failure, whose text
  // Err() gives afterwards.
  asio::awaitable<bool> Next();
  // The current row (row 0 of the result).
  const PGresult* Row() const { return current_ ? current_.get() : first_.get(); }
  const std::string& Err() const { return err_; }

  // Reads what is left and gives the connection back; may be called again.
  asio::awaitable<void> Close();

 private:
  Rows(Lease lease, ResultPtr first) : lease_(std::move(lease)), first_(std::move(first)) {}

  Lease lease_;
  ResultPtr first_;    // kept for the column plan
  ResultPtr current_;
  bool firstPending_ = true;
  bool done_ = false;
  std::string err_;
};

// Runs a statement that yields one row and reads its first column as an
// integer.
asio::awaitable<common::Result<int64_t>> QueryInt(Pool& pool, std::string sql, std::vector<std::string> params);

// Runs a statement and reads all of its results; the last failure, if any.
asio::awaitable<common::Status> Exec(Pool& pool, std::string sql);

}  // namespace db
