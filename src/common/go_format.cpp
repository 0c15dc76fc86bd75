/*
 * Formats doubles the way log lines and listings show them, and double-quotes text with escapes;
 * both append to a string, relying on std::to_chars for the shortest round-trip digits and on
 * Utf8SequenceLength to decide which bytes form valid UTF-8.
 */
#include "common/go_format.h"

#include "common/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace common {

void AppendDoubleV(std::string& out, double v) {
  if (std::isnan(v)) { out += "NaN"; return; }
  if (std::isinf(v)) { out += v > 0 ? "+Inf" : "-Inf"; return; }
  if (v == 0) { out += std::signbit(v) ? "-0" : "0"; return; }

  // Shortest round-trip digits in scientific form: d[.ddd]e±XX
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  int exp = 0;
  // The exponent digits start two past 'e', after its sign; the sign is applied separately, so
  // "2.5e-05" yields mant "2.5" and exp -5.
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), exp);
  if (sci[e + 1] == '-') exp = -exp;

  // Outside [-4, 5] the scientific mantissa is reused with at least two exponent digits, so 1e6
  // gives "1e+06"; inside, the shortest fixed form is printed instead, so 250.5 gives "250.5".
  if (exp < -4 || exp > 5) {
    out.append(mant);
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    out += std::to_string(a);
    return;
  }
  auto f = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, f.ptr - buf);
}

std::string FormatDoubleV(double v) {
  std::string s;
  AppendDoubleV(s, v);
  return s;
}


std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    size_t n = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
    // A byte that starts no valid sequence is escaped alone and scanning resumes at the very next
    // byte, so one bad byte never swallows its neighbours.
    if (n == 0) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
      i++;
      continue;
    }
    if (n > 1) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
    i++;
  }
  out += '"';
  return out;
}

}  // namespace common
