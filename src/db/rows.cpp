/*
 * Runs statements on connections leased from the pool. start sends a prepared statement and waits
 * for its first result; on SQLSTATE 0A000 it drains, forgets the statement and sends it once more.
 * Rows::Query uses single-row mode and hands the lease and first result to a Rows. Rows::Next then
 * pulls one result per call until the final TUPLES_OK or a failure, and Close drains the lease and
 * returns it. QueryInt reads cell (0, 0) of a whole result, and Exec sends without a
 * prepared-statement retry and keeps the last error of all results.
 */
#include "db/rows.h"

#include <charconv>
#include <cstring>

namespace db {

namespace {

// A prepared statement whose table changed under it must be prepared again.
bool stalePlan(const PGresult* r) {
  const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  // PQresultErrorField gives null when the result has no SQLSTATE, so the null check comes first;
  // only the exact code "0A000" counts as stale.
  return code && std::strcmp(code, "0A000") == 0;
}

// Sends a prepared statement and waits for its first result; a stale plan
// is dropped from the connection's cache and the statement runs afresh.
asio::awaitable<common::Result<std::pair<Lease, ResultPtr>>> start(Pool& pool, std::string sql,
                                                                    std::vector<std::string> params, bool singleRow) {
  PgConnection::SendOptions opts{singleRow, true};
  // The loop runs at most twice: on attempt 1 every failure returns at the check below, stale or
  // not.
  for (int attempt = 0;; attempt++) {
    auto lease = co_await pool.Send(sql, params, opts);
    if (!lease) co_return lease.takeError();
    Lease l = std::move(*lease);
    ResultPtr first = co_await l->NextResult();
    // A null first result means the connection yielded nothing; a broken connection's own message
    // is preferred over the generic text.
    if (!first) co_return common::Fail(l->Broken() ? l->ErrorMessage() : "no result from the database");
    auto st = PQresultStatus(first.get());
    // A single-row query's first row arrives as SINGLE_TUPLE; an empty set, or a query not in
    // single-row mode, arrives as TUPLES_OK.
    if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) co_return std::make_pair(std::move(l), std::move(first));
    std::string err = ResultError(first.get());
    bool stale = stalePlan(first.get());
    // Draining consumes the results still pending, so the connection is idle both when the error
    // is returned and before the retry.
    co_await l->Drain();
    if (!stale || attempt > 0) co_return common::Fail(err);
    l->Forget(sql);
  }
}

}  // namespace

asio::awaitable<common::Result<Rows>> Rows::Query(Pool& pool, std::string sql, std::vector<std::string> params) {
  auto started = co_await start(pool, std::move(sql), std::move(params), true);
  if (!started) co_return started.takeError();
  // The constructor is private; only this static member builds a Rows, and always with a
  // successful first result.
  co_return Rows(std::move(started->first), std::move(started->second));
}

// firstPending_ makes the first call serve the row already held in first_; every later call
// fetches one more result from the lease.
asio::awaitable<bool> Rows::Next() {
  if (done_) co_return false;
  if (firstPending_) {
    firstPending_ = false;
    if (PQresultStatus(first_.get()) == PGRES_SINGLE_TUPLE) {
      // Resetting current_ makes Row() fall back on first_, so row 0 of the set is read from the
      // first result.
      current_.reset();
      co_return true;  // Row() falls back on first_
    }
    // Zero rows: the first result was the final one.
    co_await Close();
    co_return false;
  }
  // From here Row() returns current_, because it is non-null whenever this returns true.
  current_ = co_await lease_->NextResult();
  if (!current_) {
    done_ = true;
    // A null result on an intact connection is a plain end, so Err() stays empty.
    err_ = lease_->Broken() ? lease_->ErrorMessage() : "";
    co_await Close();
    co_return false;
  }
  switch (PQresultStatus(current_.get())) {
    case PGRES_SINGLE_TUPLE: co_return true;
    // TUPLES_OK ends single-row mode: no more rows, and not a failure.
    case PGRES_TUPLES_OK:
      current_.reset();
      co_await Close();
      co_return false;
    default:
      // A failure after some rows ends the set like an end of data, but leaves its text for Err().
      err_ = ResultError(current_.get());
      current_.reset();
      co_await Close();
      co_return false;
  }
}

asio::awaitable<void> Rows::Close() {
  // done_ is set before draining so that Next returns false from here on, even while Drain is
  // suspended.
  done_ = true;
  if (!lease_) co_return;
  co_await lease_->Drain();
  lease_.Return();
}

asio::awaitable<common::Result<int64_t>> QueryInt(Pool& pool, std::string sql, std::vector<std::string> params) {
  // Not in single-row mode, so the first result already holds every row.
  auto started = co_await start(pool, std::move(sql), std::move(params), false);
  if (!started) co_return started.takeError();
  Lease l = std::move(started->first);
  ResultPtr r = std::move(started->second);
  std::string err;
  int64_t n = 0;
  // An empty set or a result with no columns is an error rather than a zero count.
  if (PQntuples(r.get()) < 1 || PQnfields(r.get()) < 1) {
    err = "no rows in result set";
  } else {
    const char* v = PQgetvalue(r.get(), 0, 0);
    // from_chars reads the text in decimal; "42" gives 42, while "abc" or a value beyond int64
    // sets ec and makes an error.
    auto res = std::from_chars(v, v + std::strlen(v), n);
    if (res.ec != std::errc()) err = std::string("converting count \"") + v + "\" to int64 failed";
  }
  // The drain runs on success and on failure alike, so the connection is always idle when this
  // returns.
  co_await l->Drain();
  if (!err.empty()) co_return common::Fail(err);
  co_return n;
}

asio::awaitable<common::Status> Exec(Pool& pool, std::string sql) {
  std::vector<std::string> noParams;
  auto lease = co_await pool.Send(std::move(sql), std::move(noParams), PgConnection::SendOptions{});
  if (!lease) co_return common::Fail(lease.error());
  Lease l = std::move(*lease);
  std::string err;
  for (;;) {
    ResultPtr r = co_await l->NextResult();
    if (!r) break;
    auto st = PQresultStatus(r.get());
    // Each failing result overwrites err, so the last failure is the one reported.
    if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) err = ResultError(r.get());
  }
  // A broken connection with no failing result still fails the call.
  if (err.empty() && l->Broken()) err = l->ErrorMessage();
  if (!err.empty()) co_return common::Fail(err);
  co_return common::Status::OK();
}

}  // namespace db
