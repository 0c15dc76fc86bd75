/*
 * Lends connections to statements and keeps the ones given back for reuse. A Lease owns one
 * connection and passes it to Put when it is destroyed or assigned over. Put keeps only reusable
 * connections, appending them to idle_ with a timestamp. acquire takes the newest idle connection
 * or connects a new one. Pruning closes the oldest connections from the front, both on Put and
 * from the janitor. Connections removed under the mutex go into a local container declared before
 * the lock, so they are closed only after the lock is released.
 */
#include "db/pool.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace db {

// The current connection goes back first; moving out of o leaves o's pointer null, so o's
// destructor returns nothing.
Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    Return();
    pool_ = o.pool_;
    conn_ = std::move(o.conn_);
  }
  return *this;
}

void Lease::Return() {
  if (conn_ && pool_) pool_->Put(std::move(conn_));
  conn_.reset();
}

Pool::Pool(asio::any_io_executor ex, std::string connString) : ex_(ex), connString_(std::move(connString)) {}

void Pool::Put(std::unique_ptr<PgConnection> conn) {
  // A rejected connection is destroyed when this returns, which closes it.
  if (!conn || !conn->Reusable()) return;  // closed here
  auto now = std::chrono::steady_clock::now();
  conn->idleSince = now;
  // Declared before the lock, so the pruned connections are closed after the mutex is released.
  std::vector<std::unique_ptr<PgConnection>> closing;
  std::lock_guard<std::mutex> lock(mu_);
  idle_.push_back(std::move(conn));
  pruneLocked(now, closing);
}

void Pool::pruneLocked(std::chrono::steady_clock::time_point now, std::vector<std::unique_ptr<PgConnection>>& out) {
  // The oldest idle connections stand at the front.
  while (idle_.size() > kMinIdle && now - idle_.front()->idleSince > kIdleTimeout) {
    out.push_back(std::move(idle_.front()));
    idle_.pop_front();
  }
}

// fresh skips the idle list. The back holds the connection given back most recently, so the
// youngest is reused first.
asio::awaitable<common::Result<Lease>> Pool::acquire(bool fresh) {
  if (!fresh) {
    std::unique_ptr<PgConnection> c;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        c = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (c) co_return Lease(this, std::move(c));
  }
  // The string is parsed again for every new connection, so a bad string fails each attempt.
  auto params = ParseConnString(connString_);
  if (!params) co_return params.takeError();
  auto conn = co_await PgConnection::Connect(ex_, std::move(*params));
  if (!conn) co_return conn.takeError();
  co_return Lease(this, std::move(*conn));
}

// Attempts 0 and 1 may use pooled connections; attempt 2 always connects anew.
asio::awaitable<common::Result<Lease>> Pool::Send(std::string sql, std::vector<std::string> params,
                                                  PgConnection::SendOptions opts) {
  std::string last;
  for (int attempt = 0; attempt < 3; attempt++) {
    auto lease = co_await acquire(attempt == 2);
    if (!lease) co_return lease.takeError();  // a new connection failed: nothing to retry
    Lease l = std::move(*lease);
    if (!l->Reusable()) {
      last = l->Broken() ? l->ErrorMessage() : "database connection closed by the server";
      continue;  // the lease closes it
    }
    auto sent = co_await l->Send(sql, params, opts);
    if (sent) co_return std::move(l);
    last = sent.error();
    // A failure on a healthy connection, such as a refused prepare, is the server's answer and is
    // not retried.
    if (!l->Broken()) co_return common::Fail(last);
  }
  co_return common::Fail(last.empty() ? "database connection is broken" : last);
}

// The timer has to exist before the coroutine starts, since janitor uses it without checking.
void Pool::StartJanitor() {
  timer_ = std::make_unique<asio::steady_timer>(ex_);
  asio::co_spawn(ex_, janitor(), asio::detached);
}

asio::awaitable<void> Pool::janitor() {
  for (;;) {
    timer_->expires_after(std::chrono::seconds(5));
    boost::system::error_code ec;
    co_await timer_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Cancelling or destroying the timer ends the loop.
    if (ec) co_return;
    std::vector<std::unique_ptr<PgConnection>> closing;
    std::lock_guard<std::mutex> lock(mu_);
    pruneLocked(std::chrono::steady_clock::now(), closing);
  }
}

// Leased connections are not affected; they still come back through Put later.
void Pool::Close() {
  std::deque<std::unique_ptr<PgConnection>> closing;
  std::lock_guard<std::mutex> lock(mu_);
  closing.swap(idle_);
}

}  // namespace db
