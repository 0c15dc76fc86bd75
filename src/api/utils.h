// The eight tables a view may name, and their references in statements.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace api {

// URL table name ("trade-log") → table reference (public."TradeLog").
// The lookup is exact; any other name fails with "invalid table name: <name>".
common::Result<std::string> convertTableName(std::string_view name);

}  // namespace api
