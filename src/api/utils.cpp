/*
 * Maps the URL table names of the view path to quoted, schema-qualified table references through a
 * fixed table scanned in order, so only these eight references can reach a statement.
 */
#include "api/utils.h"

#include <array>
#include <utility>

namespace api {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> tableNames = {{
    {"account-snap", "AccountSnap"},
    {"position-snap", "PositionSnap"},
    {"order-log", "OrderLog"},
    {"trade-log", "TradeLog"},
    {"trade", "Trade"},
    {"close-log", "CloseLog"},
    {"delivery-log", "DeliveryLog"},
    {"exercise-statement", "ExerciseStatement"},
}};

}  // namespace

common::Result<std::string> convertTableName(std::string_view name) {
  for (const auto& [url, table] : tableNames) {
    // Exact, case-sensitive match: "trade" gives public."Trade", while "Trade" fails.
    if (url == name) return "public.\"" + std::string(table) + "\"";
  }
  return common::Fail("invalid table name: " + std::string(name));
}

}  // namespace api
