// Reading JSON documents into records: the first JSON value of a text, keys
// matched to fields (exact first, then without regard to letter case), and
// the texts of the reader's failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace json {

using Value = nlohmann::ordered_json;

// Parses the first JSON value of text, checking its whole syntax; whatever
// follows it is not examined. Empty or blank text fails with "EOF", text that
// ends inside the value with "unexpected EOF".
common::Result<Value> ReadFirstValue(std::string_view text);

// The JSON kind of v as an error text names it: "string", "number", ...
std::string KindName(const Value& v);

// Index of the field whose key matches name exactly, else the first whose
// key matches it without regard to ASCII letter case; -1 when none does.
int MatchKey(const std::vector<std::string_view>& keys, std::string_view name);

// Collects the first type mismatch of a reading that goes on past it.
class TypeErrors {
 public:
  // "cannot read <kind> into field <path> of type <type>"
  void Mismatch(const Value& found, const std::string& path, std::string_view type);
  bool any() const { return !first_.empty(); }
  const std::string& first() const { return first_; }

  // Readers for one field; null leaves the target as it is.
  void ReadString(const Value& v, const std::string& path, std::string& out);
  void ReadInt64(const Value& v, const std::string& path, std::optional<int64_t>& out);
  void ReadBool(const Value& v, const std::string& path, bool& out);
  void ReadStringList(const Value& v, const std::string& path, std::vector<std::string>& out);

 private:
  std::string first_;
};

}  // namespace json
