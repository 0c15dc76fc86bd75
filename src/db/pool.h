// The connection pool shared by all requests.
//
// No limit on open connections. Every connection a finished statement gives
// back stays idle for reuse; connections idle for more than kIdleTimeout are
// closed, down to kMinIdle. A connection that is broken is never put back.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/result.h"
#include "db/pg_connection.h"

namespace db {

constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr size_t kMinIdle = 2;

class Pool;

// A connection taken from the pool; given back when the lease ends, if it is
// still reusable, else closed.
class Lease {
 public:
  Lease() = default;
  Lease(Pool* pool, std::unique_ptr<PgConnection> conn) : pool_(pool), conn_(std::move(conn)) {}
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&& o) noexcept;
  ~Lease() { Return(); }

  PgConnection* operator->() const { return conn_.get(); }
  explicit operator bool() const { return conn_ != nullptr; }
  void Return();

 private:
  Pool* pool_ = nullptr;
  std::unique_ptr<PgConnection> conn_;
};

class Pool {
 public:
  // Creating the pool connects nothing; the string is parsed when the first
  // connection is made.
  Pool(asio::any_io_executor ex, std::string connString);

  // Sends a statement on a pooled or new connection. When a connection turns
  // out to be broken before anything of the statement was sent, the statement
  // goes again: up to two attempts on a pooled or new connection, then one
  // on a new connection; only the last failure is reported.
  asio::awaitable<common::Result<Lease>> Send(std::string sql, std::vector<std::string> params,
                                              PgConnection::SendOptions opts);

  // Closes idle connections past their idle time, every few seconds.
  void StartJanitor();
  // Closes every idle connection.
  void Close();

  void Put(std::unique_ptr<PgConnection> conn);

 private:
  asio::awaitable<common::Result<Lease>> acquire(bool fresh);
  asio::awaitable<void> janitor();
  void pruneLocked(std::chrono::steady_clock::time_point now, std::vector<std::unique_ptr<PgConnection>>& out);

  asio::any_io_executor ex_;
  std::string connString_;
  std::mutex mu_;
  std::deque<std::unique_ptr<PgConnection>> idle_;  // newest at the back
  std::unique_ptr<asio::steady_timer> timer_;
};

}  // namespace db
