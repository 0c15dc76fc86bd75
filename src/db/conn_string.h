// Turning the service's connection string into libpq's keyword/value arrays.
//
// libpq refuses keywords it does not know, such as search_path: it reaches
// every new connection through the "options" keyword instead, together with
// the client encoding and date style that text results are parsed with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace db {

struct ConnParams {
  std::vector<std::string> keywords;
  std::vector<std::string> values;
};

// Parses "key=value key='quoted value' ..." (backslash escapes inside quotes).
common::Result<ConnParams> ParseConnString(std::string_view conn);

// Escapes a value for libpq's "options": blanks and backslashes get a backslash.
std::string EscapeOption(std::string_view v);

}  // namespace db
