/*
 * Appends JSON text to a caller's string: quoted and escaped strings, doubles, integers, and the
 * {"error":...} document built from them. AppendString copies each run of plain bytes with one
 * append and escapes every other byte on its own. Each non-ASCII sequence is checked with
 * common::Utf8SequenceLength.
 */
#include "json/json_writer.h"

#include <charconv>
#include <cmath>

#include "common/text.h"

namespace json {

namespace {

const char kHex[] = "0123456789abcdef";

// Bytes that can be copied as they are.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&'; }

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  out.reserve(out.size() + n + 2);
  out += '"';
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    while (i < n && plain(p[i])) i++;
    if (i > start) out.append(s.data() + start, i - start);
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:  // control characters and <, >, &
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      i++;
      continue;
    }
    size_t len = common::Utf8SequenceLength(p + i, n - i);
    // A byte that starts no valid sequence becomes U+FFFD. Only that one byte is skipped, so the
    // next byte is tried as a fresh start.
    if (len == 0) {
      out += "\\ufffd";
      i++;
      continue;
    }
    if (len == 3 && p[i] == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.data() + i, len);
    }
    i += len;
  }
  out += '"';
}

bool AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  double a = std::fabs(v);
  // Fixed form without a precision prints the shortest digits that read back, so 1e20 prints as
  // 100000000000000000000.
  if (a == 0 || (a >= 1e-6 && a < 1e21)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr - buf);
    return true;
  }
  // d.ddde-07 → d.ddde-7
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  // Leading zeros of the exponent are dropped, but its last digit is kept: "1.5e-07" appends
  // "1.5e-" and then skips to "7", while "1e+21" keeps "21".
  size_t e = sci.find('e');
  out.append(sci.substr(0, e + 2));
  size_t d = e + 2;
  while (d + 1 < sci.size() && sci[d] == '0') d++;
  out.append(sci.substr(d));
  return true;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr - buf);
}

std::string ErrorDocument(std::string_view text) {
  std::string out = "{\"error\":";
  AppendString(out, text);
  out += '}';
  return out;
}

}  // namespace json
