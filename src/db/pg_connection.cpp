/*
 * Bridges libpq's non-blocking API onto an Asio executor, so a coroutine waits on the connection's
 * socket instead of blocking a thread. Connect drives PQconnectPoll through the socket, which is
 * wrapped in a stream_descriptor and re-wrapped whenever libpq may have swapped it. Send can
 * prepare a statement once per connection, keyed by its text, then sends and flushes it. Callers
 * then pull results with NextResult until it yields null, or discard them with Drain. The
 * descriptor never closes the socket: it is released before each re-wrap and at destruction, and
 * PQfinish closes it.
 */
#include "db/pg_connection.h"

#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace db {

namespace {

// Treats a null message as empty and strips trailing newlines and spaces, so "server closed the
// connection\n" becomes "server closed the connection".
std::string trimmed(const char* msg) {
  std::string s = msg ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// Prefers the server's three diagnostic fields when all are present. Otherwise it falls back to
// the result's error text, and then to the status name when that text is empty, e.g.
// "PGRES_FATAL_ERROR".
std::string ResultError(const PGresult* r) {
  if (!r) return "no result from the database";
  const char* sev = PQresultErrorField(r, PG_DIAG_SEVERITY);
  const char* msg = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (sev && msg && code) return std::string(sev) + ": " + msg + " (SQLSTATE " + code + ")";
  std::string s = trimmed(PQresultErrorMessage(r));
  return s.empty() ? std::string(PQresStatus(PQresultStatus(r))) : s;
}

// sd_ starts closed; Connect's first rewrap attaches the socket.
PgConnection::PgConnection(asio::any_io_executor ex, PGconn* conn) : conn_(conn), sd_(ex) {}

PgConnection::~PgConnection() {
  // libpq owns the socket: the descriptor must never close it.
  if (sd_.is_open()) sd_.release();
  // The socket is closed here, once, because the descriptor already let go of it.
  PQfinish(conn_);
}

// libpq may replace its socket under the same number; a stale registration
// with the reactor would wait forever, so the descriptor is wrapped afresh.
void PgConnection::rewrap() {
  // release detaches without closing; a negative PQsocket leaves sd_ closed, which Connect reports
  // as a failure.
  if (sd_.is_open()) sd_.release();
  int fd = PQsocket(conn_);
  if (fd >= 0) sd_.assign(fd);
}

std::string PgConnection::ErrorMessage() const { return trimmed(PQerrorMessage(conn_)); }

asio::awaitable<common::Result<std::unique_ptr<PgConnection>>> PgConnection::Connect(asio::any_io_executor ex,
                                                                                     ConnParams params) {
  // The pointers point into params' strings, which live in the coroutine frame until the call
  // returns; values needs at least as many entries as keywords.
  std::vector<const char*> keys, vals;
  for (size_t i = 0; i < params.keywords.size(); i++) {
    keys.push_back(params.keywords[i].c_str());
    vals.push_back(params.values[i].c_str());
  }
  // libpq reads both arrays up to their null terminator.
  keys.push_back(nullptr);
  vals.push_back(nullptr);
  PGconn* raw = PQconnectStartParams(keys.data(), vals.data(), 0);
  if (!raw) co_return common::Fail("out of memory allocating a database connection");
  // Owned from here on, so every early return frees the connection through the destructor.
  std::unique_ptr<PgConnection> c(new PgConnection(ex, raw));
  if (PQstatus(raw) == CONNECTION_BAD) co_return common::Fail(c->ErrorMessage());

  // The first wait after starting a connection is for writability, as if the poll had asked for
  // it.
  PostgresPollingStatusType st = PGRES_POLLING_WRITING;
  while (st != PGRES_POLLING_OK) {
    if (st == PGRES_POLLING_FAILED) co_return common::Fail(c->ErrorMessage());
    // Re-wrapped before and after each wait, so both the wait and the next poll use the current
    // socket.
    c->rewrap();
    if (!c->sd_.is_open()) co_return common::Fail(c->ErrorMessage());
    boost::system::error_code ec;
    co_await c->sd_.async_wait(st == PGRES_POLLING_READING ? asio::posix::stream_descriptor::wait_read
                                                           : asio::posix::stream_descriptor::wait_write,
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return common::Fail("waiting for the database connection: " + ec.message());
    c->rewrap();
    st = PQconnectPoll(raw);
  }
  c->rewrap();
  // Non-blocking mode is set only once connected; from here on sends and PQflush return instead of
  // blocking, and flush and NextResult rely on that.
  if (PQsetnonblocking(raw, 1) != 0) co_return common::Fail(c->ErrorMessage());
  co_return std::move(c);
}

// PQflush returns 1 while output is still queued, so the loop waits for writability and tries
// again until it returns 0 or fails.
asio::awaitable<common::Status> PgConnection::flush() {
  for (;;) {
    int r = PQflush(conn_);
    if (r == 0) co_return common::Status::OK();
    if (r < 0) co_return common::Fail(ErrorMessage());
    boost::system::error_code ec;
    co_await sd_.async_wait(asio::posix::stream_descriptor::wait_write, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return common::Fail("writing to the database: " + ec.message());
    // Read what the server sends meanwhile, so that neither side blocks.
    if (!PQconsumeInput(conn_)) co_return common::Fail(ErrorMessage());
  }
}

// Names run "tn1", "tn2" and so on per connection; the counter grows even when preparing fails, so
// a name is never reused. The statement is cached only after the server accepted it.
asio::awaitable<common::Result<std::string>> PgConnection::prepare(const std::string& sql, int nParams) {
  std::string name = "tn" + std::to_string(++preparedCount_);
  if (!PQsendPrepare(conn_, name.c_str(), sql.c_str(), nParams, nullptr)) co_return common::Fail(ErrorMessage());
  if (auto st = co_await flush(); !st) co_return common::Fail(st.error());
  std::string err;
  for (;;) {
    ResultPtr r = co_await NextResult();
    if (!r) break;
    // Only the first error is kept, but reading goes on until null so that no result of the
    // prepare is left pending.
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && err.empty()) err = ResultError(r.get());
  }
  if (!err.empty()) co_return common::Fail(err);
  // A broken connection can end the results without an error result, so the connection state is
  // checked as well.
  if (Broken()) co_return common::Fail(ErrorMessage());
  prepared_.emplace(sql, name);
  co_return name;
}

asio::awaitable<common::Status> PgConnection::Send(std::string sql, std::vector<std::string> params,
                                                   SendOptions opts) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p.c_str());
  int n = static_cast<int>(values.size());

  const std::string* name = nullptr;
  if (opts.prepared) {
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) {
      name = &it->second;
    } else if (preparedCount_ < kMaxPrepared) {
      auto made = co_await prepare(sql, n);
      if (!made) co_return common::Fail(made.error());
      // prepare has just inserted this text on success, so the lookup finds it.
      name = &prepared_.find(sql)->second;
    }
  }
  // Null parameter types let the server infer them; parameters and results are in text format.
  int sent = name ? PQsendQueryPrepared(conn_, name->c_str(), n, values.data(), nullptr, nullptr, 0)
                  : PQsendQueryParams(conn_, sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0);
  if (!sent) co_return common::Fail(ErrorMessage());
  // Single-row mode has to be set straight after the send, before any result is read, so it comes
  // before the flush.
  if (opts.singleRow) PQsetSingleRowMode(conn_);
  co_return co_await flush();
}

// Once PQisBusy is false, PQgetResult returns without blocking; until then the loop waits for
// readability and feeds the input to libpq.
asio::awaitable<ResultPtr> PgConnection::NextResult() {
  for (;;) {
    if (!PQisBusy(conn_)) co_return ResultPtr(PQgetResult(conn_));
    boost::system::error_code ec;
    co_await sd_.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    // A failed read marks the connection bad; PQgetResult then reports it.
    PQconsumeInput(conn_);
    // A wait error on a healthy connection ends the results with null; on a broken one the loop
    // goes on, so PQgetResult hands back the error result.
    if (ec && !Broken()) co_return nullptr;
  }
}

// Also stops once the connection is broken, so a dead socket cannot keep it waiting.
asio::awaitable<void> PgConnection::Drain() {
  while (!Broken()) {
    ResultPtr r = co_await NextResult();
    if (!r) break;
  }
}

// The peek has three outcomes: 0 is end of file, a positive count is unread data, and EAGAIN or
// EWOULDBLOCK means nothing is waiting. Only the last one counts as reusable.
bool PgConnection::Reusable() {
  if (PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
  // An idle connection has nothing to read: end of file means the server
  // closed it, and data means a notice such as a termination is waiting.
  char b;
  ssize_t n = ::recv(PQsocket(conn_), &b, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace db
