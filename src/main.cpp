// Start-up: configuration, log file, database pool, the HTTP service, the
// listener. Every failure on the way ends the process.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "api/handlers.h"
#include "config/config.h"
#include "db/database.h"
#include "db/pool.h"
#include "db/rows.h"
#include "log/logger.h"
#include "server/server.h"

namespace asio = boost::asio;

namespace {

// Runs one database step on the loop from the main thread, waiting without
// a deadline.
common::Status runOnLoop(asio::io_context& ioc, asio::awaitable<common::Status> step) {
  auto fut = asio::co_spawn(ioc, std::move(step), asio::use_future);
  ioc.restart();
  ioc.run();
  return fut.get();
}

asio::awaitable<common::Status> ping(db::Pool& pool) { co_return co_await db::Exec(pool, ""); }

}  // namespace

int main(int argc, char** argv) {
  // A client that goes away mid-answer must never end the process.
  signal(SIGPIPE, SIG_IGN);
  // Answers of megabytes get memory of their own that goes back to the
  // system when they are sent, instead of staying in the heap (a fixed
  // threshold also stops glibc raising it after the first large free).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);

  config::InitConfig(argc, argv);
  const config::Config& cfg = config::activeConfig;

  int logFd = ::open(cfg.LogFilePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (logFd < 0) {
    logging::Fatal("Failed to open log file: open " + cfg.LogFilePath + ": " + std::strerror(errno));
  }
  logging::SetOutput(logFd);
  logging::Print("Starting server...");
  std::fputs("Initializing database connection...\n", stdout);
  std::fflush(stdout);

  asio::io_context ioc;
  db::Pool pool(ioc.get_executor(), cfg.GetDBConnStr());

  auto st = runOnLoop(ioc, db::Exec(pool, "SET search_path = " + cfg.DBSearchPath));
  if (!st) logging::Fatal(st.error());
  st = runOnLoop(ioc, ping(pool));
  if (!st) logging::Fatal(st.error());

  db::Database database = db::NewDatabase(pool);
  api::Handler handler = api::NewHandler(database);
  server::Server srv = server::NewServer(handler, ioc);
  srv.SetupRoutes();

  if (cfg.ServerMode == "http") {
    std::printf("Starting server on http://%s:%lld\n", cfg.ServerIP.c_str(), static_cast<long long>(cfg.ServerPort));
  } else {
    std::printf("Starting server on socket: %s\n", cfg.ServerUnixSocketDirectories.c_str());
  }
  std::fflush(stdout);

  pool.StartJanitor();
  ioc.restart();
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  st = srv.Run(threads);
  if (!st) logging::Fatal(st.error());

  pool.Close();
  ::close(logFd);
  return 0;
}
