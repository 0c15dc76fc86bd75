/*
 * Tests Route, which maps an HTTP method and request target to a Match: a View with its decoded
 * table, a Redirect with a location, NotFound, or BadRequest. It also tests Dispatch, which runs a
 * ViewFn coroutine for a View and turns the other kinds into api::Answer values. The dispatch
 * helper drives each call to completion on its own io_context.
 */
#include "server/router.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <stdexcept>

namespace server {
namespace {

// Only POST to /history/v1/views/ plus exactly one segment is a View. The segment is
// percent-decoded, the query is dropped, and absolute-form targets use their path. A trailing
// slash redirects and keeps the query. The prefix is case-sensitive. GET with a trailing slash is
// NotFound. Malformed escapes and "*" are BadRequest.
TEST(Route, Table) {
  static const struct {
    const char* method;
    const char* target;
    Match::Kind kind;
    const char* detail;  // table or location
  } cases[] = {
      {"POST", "/history/v1/views/trade", Match::View, "trade"},
      {"POST", "/history/v1/views/trade?x=1", Match::View, "trade"},
      {"POST", "/history/v1/views/trade%2Dlog", Match::View, "trade-log"},
      {"POST", "/history/v1/views/%E4%BA%A4", Match::View, "交"},
      {"POST", "http://host:1/history/v1/views/trade", Match::View, "trade"},
      {"POST", "/history/v1/views/trade/", Match::Redirect, "/history/v1/views/trade"},
      {"POST", "/history/v1/views/trade/?a=1&b=2", Match::Redirect, "/history/v1/views/trade?a=1&b=2"},
      {"POST", "/history/v1/views/", Match::NotFound, ""},
      {"POST", "/history/v1/views", Match::NotFound, ""},
      {"POST", "/history/v1/views//", Match::NotFound, ""},
      {"POST", "/history/v1/views/a/b", Match::NotFound, ""},
      {"POST", "/history/v1/views/a//", Match::NotFound, ""},
      {"POST", "/", Match::NotFound, ""},
      {"POST", "/History/v1/views/trade", Match::NotFound, ""},
      {"GET", "/history/v1/views/trade", Match::NotFound, ""},
      {"GET", "/history/v1/views/trade/", Match::NotFound, ""},
      {"PUT", "/history/v1/views/trade", Match::NotFound, ""},
      {"POST", "/history/v1/views/a%2Fb", Match::NotFound, ""},
      {"POST", "/history/v1/views/%zz", Match::BadRequest, ""},
      {"POST", "/history/v1/views/%4", Match::BadRequest, ""},
      {"POST", "*", Match::BadRequest, ""},
  };
  for (const auto& c : cases) {
    Match m = Route(c.method, c.target);
    EXPECT_EQ(m.kind, c.kind) << c.method << " " << c.target;
    // table and location are checked only for the kinds that fill them.
    if (c.kind == Match::View) {
      EXPECT_EQ(m.table, c.detail) << c.target;
    }
    if (c.kind == Match::Redirect) {
      EXPECT_EQ(m.location, c.detail) << c.target;
    }
  }
}

api::Answer dispatch(const ViewFn& fn, const char* method, const char* target) {
  // A fresh single-threaded io_context per call, so no handler state survives between dispatches.
  boost::asio::io_context ioc;
  auto fut = boost::asio::co_spawn(ioc, Dispatch(fn, method, target, "{}", "POST / HTTP/1.1\r\n"),
                                   boost::asio::use_future);
  // run() returns once the spawned coroutine completes. get() then yields its answer or rethrows
  // an exception that escaped it.
  ioc.run();
  return fut.get();
}

// Returns the table followed by the body, so a test sees exactly what Dispatch passed in.
boost::asio::awaitable<api::Answer> echo(std::string table, std::string body) {
  co_return api::Answer{200, "application/json; charset=utf-8", table + body, {}};
}

boost::asio::awaitable<api::Answer> faulty(std::string, std::string) {
  throw std::runtime_error("boom");
  // Never reached, but the co_return makes this function a coroutine, so the throw happens inside
  // the awaitable.
  co_return api::Answer{};
}

TEST(Dispatch, AnswersAndRecovery) {
  ViewFn ok = echo;
  auto a = dispatch(ok, "POST", "/history/v1/views/trade");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "trade{}");

  // A method mismatch yields a 404 plain-text answer instead of a handler result.
  auto nf = dispatch(ok, "GET", "/history/v1/views/trade");
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.contentType, "text/plain");
  EXPECT_EQ(nf.body, "404 page not found");

  // The redirect answer is a 307 whose location keeps the query, with an empty body.
  auto r = dispatch(ok, "POST", "/history/v1/views/trade/?q=1");
  EXPECT_EQ(r.status, 307);
  EXPECT_EQ(r.location, "/history/v1/views/trade?q=1");
  EXPECT_EQ(r.body, "");

  // A fault inside the handler: 500 with an empty body, and serving goes on.
  ViewFn bad = faulty;
  // stderr is captured so the test can check that the fault report holds the exception text and
  // the ANSI red escape.
  testing::internal::CaptureStderr();
  auto f = dispatch(bad, "POST", "/history/v1/views/trade");
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.status, 500);
  EXPECT_EQ(f.body, "");
  EXPECT_NE(report.find("boom"), std::string::npos);
  EXPECT_NE(report.find("\x1b[31m"), std::string::npos);
  // A normal request after the fault still succeeds.
  EXPECT_EQ(dispatch(ok, "POST", "/history/v1/views/x").status, 200);
}

}  // namespace
}  // namespace server
