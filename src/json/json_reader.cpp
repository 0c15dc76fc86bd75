/*
 * Parses the first JSON value of a text into an ordered_json document and reads document values
 * into typed record fields. ReadFirstValue runs nlohmann's SAX parser through DomBuilder, which
 * keeps the first parse error, and rebuilds that error as "invalid character ... at line ...:
 * syntax error ...". MatchKey maps an object key to a field index. TypeErrors reads one field at a
 * time, leaves its target alone on null, and keeps only the first mismatch, so a whole object can
 * be read before the reading fails.
 */
#include "json/json_reader.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace json {

namespace {

// Only the four JSON whitespace characters count, so empty text is blank as well and fails as
// "EOF" before any parse.
bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// Sizes are compared first, so "Op" and "op" match but "op" and "ops" never do.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Stops the parser after the first complete value: the SAX parser is run
// non-strict, so trailing text is never looked at.
class DomBuilder : public nlohmann::detail::json_sax_dom_parser<Value> {
 public:
  explicit DomBuilder(Value& v) : json_sax_dom_parser(v, false) {}
  // The SAX parser calls this on its first error. Returning false stops the parse, so only that
  // error is kept.
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& ex) {
    error_pos = pos;
    error_token = token;
    error_text = ex.what();
    return false;
  }
  std::size_t error_pos = 0;
  std::string error_token;
  std::string error_text;
};

}  // namespace

common::Result<Value> ReadFirstValue(std::string_view text) {
  if (blank(text)) return common::Fail("EOF");
  Value v;
  DomBuilder sax(v);
  bool ok = nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &sax,
                                              nlohmann::ordered_json::input_format_t::json, false);
  if (ok) return v;
  // The reader ran off the end of the text: the value was cut short.
  if (sax.error_pos > text.size() || sax.error_text.find("end of input") != std::string::npos) {
    return common::Fail("unexpected EOF");
  }
  // "invalid character 'x' at line 1, column 3: syntax error while parsing
  // value - invalid literal; expected ..."
  std::string detail = sax.error_text;
  // Keeps the message from "syntax error " onward and cuts any "; last read ..." part up to ";
  // expected". When no expectation is named, one is appended.
  size_t at = detail.find("syntax error ");
  detail = at == std::string::npos ? std::string("syntax error") : detail.substr(at);
  if (size_t last = detail.find("; last read"); last != std::string::npos) {
    size_t next = detail.find("; expected", last);
    detail = detail.substr(0, last) + (next == std::string::npos ? "" : detail.substr(next));
  }
  if (detail.find("expected") == std::string::npos) detail += "; expected the beginning of a value";
  std::string where = sax.error_text;
  size_t lineAt = where.find("line ");
  size_t colon = where.find(':', lineAt);
  where = lineAt == std::string::npos || colon == std::string::npos ? "" : where.substr(lineAt, colon - lineAt);
  std::string ch;
  // The byte shown is the one before error_pos. A position at or past the end of text shows as
  // '\x00'.
  size_t pos = sax.error_pos > 0 ? sax.error_pos - 1 : 0;
  unsigned char c = pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
  // Printable ASCII is quoted as it is; any other byte becomes a two-digit hex escape, so a tab
  // shows as '\x09'.
  if (c >= 0x20 && c < 0x7F) {
    ch = std::string("'") + static_cast<char>(c) + "'";
  } else {
    char buf[8];
    std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
    ch = buf;
  }
  return common::Fail("invalid character " + ch + (where.empty() ? "" : " at " + where) + ": " + detail);
}

// Numbers carry their own text, so a mismatch reads like "cannot read number 1.5 into field ...".
std::string KindName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::object: return "object";
    case Value::value_t::array: return "array";
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number " + v.dump();
    default: return "value";
  }
}

// Two passes make an exact match win over an earlier case-folded one. With keys {"Field","field"},
// the name "field" gives 1 while "FIELD" gives 0.
int MatchKey(const std::vector<std::string_view>& keys, std::string_view name) {
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] == name) return static_cast<int>(i);
  }
  for (size_t i = 0; i < keys.size(); i++) {
    if (equalFold(keys[i], name)) return static_cast<int>(i);
  }
  return -1;
}

void TypeErrors::Mismatch(const Value& found, const std::string& path, std::string_view type) {
  if (!first_.empty()) return;
  first_ = "cannot read " + KindName(found) + " into field " + path + " of type ";
  first_.append(type);
}

void TypeErrors::ReadString(const Value& v, const std::string& path, std::string& out) {
  if (v.is_null()) return;
  if (!v.is_string()) return Mismatch(v, path, "string");
  out = v.get_ref<const std::string&>();
}

void TypeErrors::ReadInt64(const Value& v, const std::string& path, std::optional<int64_t>& out) {
  if (v.is_null()) return;
  // is_number_integer is also true for unsigned values, so the signed case is checked apart. An
  // unsigned value above the int64_t maximum, or any float such as 2.0, is a mismatch and leaves
  // out unchanged.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return;
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(u);
      return;
    }
  }
  Mismatch(v, path, "int64");
}

void TypeErrors::ReadBool(const Value& v, const std::string& path, bool& out) {
  if (v.is_null()) return;
  if (!v.is_boolean()) return Mismatch(v, path, "bool");
  out = v.get<bool>();
}

void TypeErrors::ReadStringList(const Value& v, const std::string& path, std::vector<std::string>& out) {
  // The list is cleared first, so null leaves it empty, unlike the scalar readers. A wrong-typed
  // item is reported under the list's path but still takes its slot as an empty string.
  out.clear();
  if (v.is_null()) return;
  if (!v.is_array()) return Mismatch(v, path, "[]string");
  for (const auto& item : v) {
    std::string s;
    if (!item.is_null() && !item.is_string()) {
      Mismatch(item, path, "string");
    } else if (item.is_string()) {
      s = item.get_ref<const std::string&>();
    }
    out.push_back(std::move(s));
  }
}

}  // namespace json
