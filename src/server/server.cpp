/*
 * Serves HTTP/1.x over TCP or a Unix socket with Boost.Asio coroutines. Run opens the listener
 * named by the configuration, spawns acceptLoop, and runs the io_context on several threads until
 * accepting fails for good. Each accepted connection gets a session coroutine, which reads
 * requests with RequestParser, answers 100-continue, passes each request to Dispatch and writes
 * the answer. SetupRoutes must run before Run, since the sessions call view_ through a pointer to
 * it. A malformed or oversized request gets one plain-text error answer, followed by lingerClose.
 */
#include "server/server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/read.hpp>

#include "config/config.h"
#include "log/logger.h"

namespace server {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// A request as the session needs it. Fields are kept as received for the
// recovery report; the parser itself handles framing and keep-alive.
class RequestParser : public http::basic_parser<true> {
 public:
  std::string method;
  std::string target;
  int version = 11;
  std::string head;  // request line and fields, Authorization masked
  // Set when an Expect field asks for 100-continue, compared without regard to case. The session
  // then sends the interim answer before it reads the body.
  bool expectContinue = false;
  std::string body;

 private:
  void on_request_impl(http::verb, boost::beast::string_view m, boost::beast::string_view t, int v,
                       error_code&) override {
    method.assign(m.data(), m.size());
    target.assign(t.data(), t.size());
    version = v;
    // Only version 10 is shown as HTTP/1.0; any other version is shown as HTTP/1.1.
    head = method + " " + target + (v == 10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  }
  void on_response_impl(int, boost::beast::string_view, int, error_code&) override {}
  void on_field_impl(http::field f, boost::beast::string_view name, boost::beast::string_view value,
                     error_code& ec) override {
    // One over-long name or value fails the header with header_limit, which the session answers
    // with 431.
    if (name.size() > kFieldLimit || value.size() > kFieldLimit) {
      ec = http::error::header_limit;
      return;
    }
    head.append(name.data(), name.size());
    head += ": ";
    if (f == http::field::authorization) {
      head += "*";
    } else {
      head.append(value.data(), value.size());
    }
    head += "\r\n";
    if (f == http::field::expect && boost::beast::iequals(value, "100-continue")) expectContinue = true;
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    // Reserving at most kBodyLimit keeps a huge declared length from allocating up front.
    if (length) body.reserve(static_cast<size_t>(std::min<uint64_t>(*length, kBodyLimit)));
  }
  std::size_t on_body_impl(boost::beast::string_view s, error_code&) override {
    body.append(s.data(), s.size());
    return s.size();
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  // Chunked bodies are appended the same way, and chunk extensions are ignored.
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view s, error_code&) override {
    body.append(s.data(), s.size());
    return s.size();
  }
  void on_finish_impl(error_code&) override {}
};

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Request Entity Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

std::string responseHead(const api::Answer& a, bool keepAlive, int version) {
  // The status line always says HTTP/1.1. The version only matters for the Connection field below.
  std::string h = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
  if (!a.location.empty()) h += "Location: " + a.location + "\r\n";
  if (!a.contentType.empty()) h += "Content-Type: " + a.contentType + "\r\n";
  // Content-Length is always the full body size, also for HEAD, whose body writeAnswer leaves out.
  h += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
  // HTTP/1.0 closes by default, so staying open has to be stated. HTTP/1.1 stays open by default,
  // so only closing is stated.
  if (!keepAlive) {
    h += "Connection: close\r\n";
  } else if (version == 10) {
    h += "Connection: keep-alive\r\n";
  }
  h += "\r\n";
  return h;
}

api::Answer plain(int status) {
  // For example, plain(413) has the body "413 Request Entity Too Large".
  std::string text = std::to_string(status) + " " + reason(status);
  return api::Answer{status, "text/plain; charset=utf-8", text, {}};
}

// After an answer that leaves part of the request unread, closing at once
// would make the kernel reset the connection and the client could lose the
// answer: send FIN first, then read and drop what still arrives, for a while.
template <typename Socket>
asio::awaitable<void> lingerClose(Socket& sock) {
  using namespace asio::experimental::awaitable_operators;
  error_code ec;
  // Shutting down the send side sends FIN while reading stays possible.
  sock.shutdown(Socket::shutdown_send, ec);
  asio::steady_timer timer(sock.get_executor());
  // The deadline is set once, so the drain lasts about one second at most. It also stops after 64
  // MiB, whichever comes first.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::array<char, 16384> scratch;
  size_t total = 0;
  while (total < (64u << 20)) {
    timer.expires_at(deadline);
    // Whichever finishes first cancels the other.
    auto r = co_await (sock.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable)) ||
                       timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    // Index 1 means the timer fired first. A read error, EOF included, also ends the drain.
    if (r.index() != 0) break;
    auto [readError, n] = std::get<0>(r);
    if (readError) break;
    total += n;
  }
}

template <typename Socket>
asio::awaitable<void> writeAnswer(Socket& sock, const api::Answer& a, bool keepAlive, int version, error_code& ec,
                                  bool headOnly = false) {
  std::string head = responseHead(a, keepAlive, version);
  // The answer to HEAD has the headers of the answer to GET, and no body.
  std::array<asio::const_buffer, 2> bufs = {asio::buffer(head), asio::buffer(a.body.data(), headOnly ? 0 : a.body.size())};
  co_await asio::async_write(sock, bufs, asio::redirect_error(asio::use_awaitable, ec));
}

// One connection: its requests one after another.
template <typename Socket>
asio::awaitable<void> session(Socket sock, const ViewFn* view) {
  // The buffer outlives each request's parser, so bytes already read past one request, such as a
  // pipelined next request, stay for the next round.
  boost::beast::flat_buffer buf;
  for (;;) {
    // Each request gets a fresh parser, since a basic_parser parses one message.
    RequestParser p;
    p.header_limit(static_cast<std::uint32_t>(kHeadLimit));
    p.body_limit(kBodyLimit);
    error_code ec;
    co_await http::async_read_header(sock, buf, p, asio::redirect_error(asio::use_awaitable, ec));
    // A peer that closes or resets between requests ends the session with no answer.
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) break;
    if (ec) {
      // Any other header failure is answered once and the connection is closed: 431 for
      // header_limit, 413 for body_limit, 400 otherwise. The version is passed as 11 because the
      // request's own version may not be known yet.
      int status = ec == http::error::header_limit ? 431 : ec == http::error::body_limit ? 413 : 400;
      error_code wec;
      co_await writeAnswer(sock, plain(status), false, 11, wec);
      co_await lingerClose(sock);
      co_return;
    }
    if (p.expectContinue) {
      co_await asio::async_write(sock, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")),
                                 asio::redirect_error(asio::use_awaitable, ec));
      // If the interim answer cannot be written, the connection is dropped without a final answer.
      if (ec) break;
    }
    // A request without a body is already done after its header.
    if (!p.is_done()) {
      co_await http::async_read(sock, buf, p, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) break;
      if (ec) {
        error_code wec;
        co_await writeAnswer(sock, plain(ec == http::error::body_limit ? 413 : 400), false, p.version, wec);
        co_await lingerClose(sock);
        co_return;
      }
    }
    // These are read before the parser's strings are moved into Dispatch. head marks a HEAD
    // request, so only the answer's headers are sent.
    bool keepAlive = p.keep_alive();
    int version = p.version;
    bool head = p.method == "HEAD";
    api::Answer a = co_await Dispatch(*view, std::move(p.method), std::move(p.target), std::move(p.body),
                                      std::move(p.head));
    co_await writeAnswer(sock, a, keepAlive, version, ec, head);
    // A failed write, or a request that asked to close, ends the loop, and the send side is then
    // shut down.
    if (ec || !keepAlive) break;
  }
  error_code ignored;
  sock.shutdown(Socket::shutdown_send, ignored);
}

// A fault outside any handler (in reading or writing a connection) ends
// that connection only; it is reported like a handler's fault.
void sessionEnded(std::exception_ptr e) {
  // co_spawn passes a null pointer when the session ended normally.
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "\x1b[31mconnection ended by a fault: %s\x1b[0m\n", ex.what());
  } catch (...) {
    std::fprintf(stderr, "\x1b[31mconnection ended by an unknown fault\x1b[0m\n");
  }
}

// Retried errors are running out of descriptors, buffer space or memory, an aborted pending
// connection, and an interrupted call. Any other error ends accepting.
bool transient(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_aborted || ec.value() == ENFILE || ec == asio::error::interrupted;
}

// Accepts until accepting fails for good; transient failures pause, from
// 5 ms doubling up to 1 s, and serving goes on.
template <typename Acceptor>
asio::awaitable<void> acceptLoop(Acceptor& acceptor, const ViewFn* view, error_code* failure, asio::io_context* ioc) {
  std::chrono::milliseconds delay{0};
  asio::steady_timer timer(acceptor.get_executor());
  for (;;) {
    error_code ec;
    auto sock = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!transient(ec)) {
        *failure = ec;
        // Stopping the io_context makes runThreads return, so Run reports this failure.
        ioc->stop();
        co_return;
      }
      // The pause grows 5, 10, 20, ... 640 ms and then stays at 1000 ms. A successful accept
      // resets it to 0.
      delay = delay.count() == 0 ? std::chrono::milliseconds(5) : std::min(delay * 2, std::chrono::milliseconds(1000));
      logging::Print("accept error: " + ec.message() + "; retrying in " + std::to_string(delay.count()) + "ms");
      timer.expires_after(delay);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    delay = std::chrono::milliseconds(0);
    // Sessions share the io_context with everything else. view points at the Server's view_, which
    // must outlive every session.
    asio::co_spawn(acceptor.get_executor(), session(std::move(sock), view), sessionEnded);
  }
}

void runThreads(asio::io_context& ioc, int threads) {
  std::vector<std::thread> pool;
  // threads - 1 helper threads plus the calling thread run the loop. With threads at 1 or less,
  // only the caller runs it.
  for (int i = 1; i < threads; i++) pool.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : pool) t.join();
}

// "host:port" → endpoint; an empty host means every interface, and an IPv6
// address comes in brackets.
common::Result<asio::ip::tcp::endpoint> resolve(asio::io_context& ioc, const std::string& host, int64_t port) {
  std::string h = host;
  // Brackets are removed, so "[::1]" becomes the address ::1. The port range is checked before any
  // lookup.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (port < 0 || port > 65535) return common::Fail("listen tcp " + host + ":" + std::to_string(port) + ": invalid port");
  // An empty host listens on the IPv6 any-address.
  if (h.empty()) return asio::ip::tcp::endpoint(asio::ip::tcp::v6(), static_cast<unsigned short>(port));
  error_code ec;
  auto addr = asio::ip::make_address(h, ec);
  // A literal address is used directly. Otherwise the name is resolved, blocking, and the first
  // result is taken.
  if (!ec) return asio::ip::tcp::endpoint(addr, static_cast<unsigned short>(port));
  asio::ip::tcp::resolver resolver(ioc);
  auto results = resolver.resolve(h, std::to_string(port), ec);
  if (ec || results.empty()) {
    return common::Fail("listen tcp " + host + ":" + std::to_string(port) + ": lookup " + h + ": " +
                        (ec ? ec.message() : "no such host"));
  }
  return results.begin()->endpoint();
}

}  // namespace

Server::Server(const api::Handler& h, asio::io_context& ioc) : handler(h), ioc_(ioc) {}

void Server::SetupRoutes() {
  const api::Handler* h = &handler;
  // view_ holds the address of this Server's handler member, so the Server must stay where it is
  // once routes are set.
  view_ = [h](std::string table, std::string body) { return h->HandleView(std::move(table), std::move(body)); };
}

common::Status Server::Run(int threads) {
  const config::Config& cfg = config::activeConfig;
  error_code failure;
  if (cfg.ServerMode == "http") {
    std::string addr = cfg.ServerIP + ":" + std::to_string(cfg.ServerPort);
    logging::Print("Server listening on " + addr);
    auto ep = resolve(ioc_, cfg.ServerIP, cfg.ServerPort);
    if (!ep) return common::Fail(ep.error());
    asio::ip::tcp::acceptor acceptor(ioc_);
    error_code ec;
    acceptor.open(ep->protocol(), ec);
    // Each step runs only if the one before it succeeded, and the first error is reported as a
    // bind failure.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(*ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return common::Fail("listen tcp " + addr + ": bind: " + ec.message());
    asio::co_spawn(ioc_, acceptLoop(acceptor, &view_, &failure, &ioc_), asio::detached);
    // This blocks until acceptLoop stops the loop, so this branch only returns a failure. The
    // acceptor in this frame stays alive the whole time.
    runThreads(ioc_, threads);
    return common::Fail("accept tcp " + addr + ": " + failure.message());
  }

  const std::string& path = cfg.ServerUnixSocketDirectories;
  // A file left at the socket path would make bind fail, so it is removed first. A path that does
  // not exist is accepted.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return common::Fail("remove " + path + ": " + std::strerror(errno));
  }
  asio::local::stream_protocol::acceptor acceptor(ioc_);
  error_code ec;
  acceptor.open(asio::local::stream_protocol(), ec);
  if (!ec) acceptor.bind(asio::local::stream_protocol::endpoint(path), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return common::Fail("listen unix " + path + ": " + ec.message());
  // Mode 0666 lets processes of any local user connect.
  if (::chmod(path.c_str(), 0666) != 0) return common::Fail("chmod " + path + ": " + std::strerror(errno));
  logging::Print("Server listening on unix domain socket: " + path);
  asio::co_spawn(ioc_, acceptLoop(acceptor, &view_, &failure, &ioc_), asio::detached);
  runThreads(ioc_, threads);
  return common::Fail("accept unix " + path + ": " + failure.message());
}

}  // namespace server
