// The view endpoint: POST /history/v1/views/:table.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/database.h"

namespace api {

// One answer of the service: status, content type and body.
struct Answer {
  int status = 200;
  std::string contentType;
  std::string body;
  std::string location;  // for redirects
};

class Handler {
 public:
  explicit Handler(const db::Database& db) : db_(db) {}

  // Answers one view request: the table name from the path (decoded) and the
  // request body. Every outcome is an answer with a JSON document.
  boost::asio::awaitable<Answer> HandleView(std::string table, std::string body) const;

 private:
  const db::Database& db_;
};

inline Handler NewHandler(const db::Database& db) { return Handler(db); }

}  // namespace api
