/*
 * Decides what each request gets and keeps handler exceptions from escaping. Route splits off the
 * query, strips an absolute-form scheme and host, percent-decodes the path and matches it against
 * kViewPrefix. Dispatch turns the Match into an answer, awaiting the view function only for
 * Match::View, and reports any exception that escapes.
 */
#include "server/router.h"

#include <cstdio>
#include <ctime>
#include <exception>

#include "common/text.h"

namespace server {

namespace {

bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // A '%' needs two hex digits after it. "%4" at the end or "%zz" fails the whole decode, while
    // "%2F" becomes '/'.
    if (i + 2 >= in.size()) return false;
    int hi = common::HexValue(in[i + 1]), lo = common::HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

void report(const std::string& fault, const std::string& head) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::string text = "\x1b[31m";
  text += stamp;
  text += " [recovery] fault in a handler:\n";
  text += head;
  text += fault;
  text += "\n\x1b[0m\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Match Route(std::string_view method, std::string_view target) {
  Match m;
  std::string_view rawPath = target.substr(0, target.find('?'));
  std::string_view query = target.size() > rawPath.size() ? target.substr(rawPath.size() + 1) : std::string_view();
  bool hasQuery = target.size() > rawPath.size();
  // The absolute form names scheme and host before the path.
  if (rawPath.rfind("http://", 0) == 0 || rawPath.rfind("https://", 0) == 0) {
    size_t slash = rawPath.find('/', rawPath.find("//") + 2);
    rawPath = slash == std::string_view::npos ? std::string_view("/") : rawPath.substr(slash);
  }
  if (rawPath.empty() || rawPath[0] != '/') {
    m.kind = Match::BadRequest;
    return m;
  }
  std::string path;
  if (!percentDecode(rawPath, path)) {
    m.kind = Match::BadRequest;
    return m;
  }
  // Matching runs on the decoded path, so an encoded slash in the name, as in "t%2Fx", splits the
  // segment and the request is not found.
  if (method != "POST" || path.rfind(kViewPrefix, 0) != 0) return m;
  std::string_view seg = std::string_view(path).substr(kViewPrefix.size());
  size_t slash = seg.find('/');
  if (seg.empty()) return m;
  if (slash == std::string_view::npos) {
    m.kind = Match::View;
    m.table = std::string(seg);
    return m;
  }
  // Only one trailing slash after a non-empty name redirects: ".../t/?a=1" goes to ".../t?a=1",
  // while ".../t//" and ".../a/b" are not found.
  if (slash > 0 && slash == seg.size() - 1) {
    m.kind = Match::Redirect;
    m.location = path.substr(0, path.size() - 1);
    if (hasQuery && !query.empty()) {
      m.location += '?';
      m.location += query;
    }
  }
  return m;
}

api::Answer NotFoundAnswer() { return api::Answer{404, "text/plain", "404 page not found", {}}; }

boost::asio::awaitable<api::Answer> Dispatch(const ViewFn& view, std::string method, std::string target,
                                             std::string body, std::string head) {
  std::string fault;
  // The try block also covers the awaited view handler, so an exception thrown while it runs is
  // reported and answered with 500.
  try {
    Match m = Route(method, target);
    switch (m.kind) {
      case Match::View: co_return co_await view(std::move(m.table), std::move(body));
      case Match::Redirect: co_return api::Answer{307, "", "", std::move(m.location)};
      case Match::BadRequest: co_return api::Answer{400, "text/plain; charset=utf-8", "400 Bad Request", {}};
      case Match::NotFound: co_return NotFoundAnswer();
    }
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown exception";
  }
  report(fault, head);
  co_return api::Answer{500, "", "", {}};
}

}  // namespace server
