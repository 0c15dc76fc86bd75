// Server: the router joined to the view handler, and the listener it serves
// on (TCP for ServerMode "http", the Unix-domain socket otherwise).
#pragma once

#include <boost/asio/io_context.hpp>

#include "api/handlers.h"
#include "common/result.h"
#include "server/router.h"

namespace server {

// The largest request head (request line and fields); more gets 431.
constexpr size_t kHeadLimit = (1 << 20) + 4096;
// The largest single header field; more gets 431 too.
constexpr size_t kFieldLimit = 65533;
// The largest request body; more gets 413. Bounds the memory one request takes.
constexpr uint64_t kBodyLimit = 64ull << 20;

class Server {
 public:
  Server(const api::Handler& handler, boost::asio::io_context& ioc);

  // Registers the view route. Called once, before Run.
  void SetupRoutes();

  // Prepares the listener and serves on it with `threads` threads; returns
  // only when serving has failed, with that failure.
  common::Status Run(int threads);

 private:
  ViewFn view_;
  const api::Handler& handler;
  boost::asio::io_context& ioc_;
};

inline Server NewServer(const api::Handler& handler, boost::asio::io_context& ioc) { return Server(handler, ioc); }

}  // namespace server
