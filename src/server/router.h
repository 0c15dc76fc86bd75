// The router: the one view route, the trailing-slash redirect, the
// not-found answer, and the recovery layer in front of every handler.
// Pure: it knows nothing of sockets.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/handlers.h"

namespace server {

constexpr std::string_view kViewPrefix = "/history/v1/views/";

struct Match {
  enum Kind { View, Redirect, NotFound, BadRequest } kind = NotFound;
  std::string table;     // View: the decoded segment
  std::string location;  // Redirect: the path without its trailing slash, query kept
};

// Matches a request on its percent-decoded path. "POST" to the prefix and one
// non-empty segment is the view; with one trailing slash added, a redirect;
// everything else, whatever the method, is not found (never 405). A target
// that cannot be decoded is a bad request.
Match Route(std::string_view method, std::string_view target);

using ViewFn = std::function<boost::asio::awaitable<api::Answer>(std::string table, std::string body)>;

// Routes a request and runs the view handler under the recovery layer: an
// exception escaping the handler becomes status 500 with an empty body, and
// a report (time, fault, request head) goes to standard error.
// `head` is the request head as the report shows it.
boost::asio::awaitable<api::Answer> Dispatch(const ViewFn& view, std::string method, std::string target,
                                             std::string body, std::string head);

api::Answer NotFoundAnswer();

}  // namespace server
