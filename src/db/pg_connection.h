// One PostgreSQL connection, driven without blocking by the Asio loop.
//
// The whole libpq–Asio bridge lives here: no other file touches a PGconn.
// A connection is used by one coroutine at a time.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "common/result.h"
#include "db/conn_string.h"

namespace db {

namespace asio = boost::asio;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// "SEVERITY: message (SQLSTATE xxxxx)" for an error the server reported;
// the client library's own message otherwise.
std::string ResultError(const PGresult* r);

class PgConnection {
 public:
  static asio::awaitable<common::Result<std::unique_ptr<PgConnection>>> Connect(asio::any_io_executor ex,
                                                                                ConnParams params);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  struct SendOptions {
    bool singleRow = false;  // each row arrives as a result of its own
    bool prepared = false;   // prepare once per connection, then execute
  };

  // Sends a statement with text parameters of unspecified types (the server
  // infers them, also when preparing). A failure here means the statement
  // did not run: the connection is broken (nothing reached the server), or
  // preparing it failed (the server's error).
  asio::awaitable<common::Status> Send(std::string sql, std::vector<std::string> params, SendOptions opts);

  // Drops a prepared statement from the cache, after the server refused to
  // run it because the table changed under it.
  void Forget(const std::string& sql) { prepared_.erase(sql); }

  // The statement's next result; null once all were read. A broken
  // connection yields an error result first.
  asio::awaitable<ResultPtr> NextResult();

  // Reads and drops the rest of the statement's results.
  asio::awaitable<void> Drain();

  // Still usable for the next statement: connected, outside a transaction,
  // and nothing unexpected (a closed socket, a termination notice) waiting.
  bool Reusable();
  bool Broken() const { return PQstatus(conn_) == CONNECTION_BAD; }
  std::string ErrorMessage() const;

  std::chrono::steady_clock::time_point idleSince;

 private:
  PgConnection(asio::any_io_executor ex, PGconn* conn);
  void rewrap();
  asio::awaitable<common::Status> flush();
  asio::awaitable<common::Result<std::string>> prepare(const std::string& sql, int nParams);

  PGconn* conn_;
  asio::posix::stream_descriptor sd_;

  // Statement text → name of its prepared statement on this connection.
  // Statements past the bound run unprepared; a statement dropped by Forget
  // keeps its server-side slot, so the bound covers those too.
  static constexpr size_t kMaxPrepared = 256;
  std::unordered_map<std::string, std::string> prepared_;
  size_t preparedCount_ = 0;
};

}  // namespace db
