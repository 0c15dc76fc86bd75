// The view definition: the JSON body of a view request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace models {

struct AggregateField {
  std::string Field;
  std::string Op;
};

struct SortField {
  std::string Field;
  bool Ascending = false;  // absent or null sorts descending
};

// Optional fields tell an absent key from any present value; lists do not
// (absent, null and [] are all the empty list).
struct ViewDefine {
  std::optional<std::string> Filter;
  std::vector<std::string> GroupByFields;
  std::vector<AggregateField> AggregateFields;
  std::vector<SortField> SortFields;
  std::optional<int64_t> SliceStart;
  std::optional<int64_t> SliceEnd;
  std::vector<std::string> DistinctFields;
};

}  // namespace models
