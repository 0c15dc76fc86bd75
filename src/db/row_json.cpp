/*
 * Turns rows of a text-format libpq result into JSON objects. A ColumnPlan is built once per
 * result: it maps each column to a value kind and a pre-encoded key, sorted by column name.
 * AppendRow then writes each row through AppendValue, which dispatches on the kind. Dates and
 * times are parsed by hand; timestamptz values are shifted into the host's local zone. Outcomes
 * tell text that could not be read apart from a value that has no JSON form, and on failure the
 * error string explains why.
 */
#include "db/row_json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/text.h"
#include "json/json_writer.h"

namespace db {

namespace {

// Built-in type OIDs that KindOfType maps; any other type is written as text.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kXid = 28, kCid = 29,
              kFloat4 = 700, kFloat8 = 701, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of the year. Check: 1970-01-01 yields
  // 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil: 0 gives 1970-01-01.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Rounds toward negative infinity: floorDiv(-1, 900) is -1, where plain division would give 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The host's UTC offset at an instant, as its local time zone gives it.
// Offsets change on quarter hours at most, so a per-thread cache of the last
// quarter hour asked for saves the zone lookup for rows close in time.
int64_t localOffset(int64_t epoch) {
  thread_local int64_t cachedBucket = INT64_MIN;
  thread_local int64_t cachedOffset = 0;
  // Floor division keeps the instants just before 1970 out of the bucket of the first quarter hour
  // after it.
  int64_t bucket = floorDiv(epoch, 900);
  if (bucket == cachedBucket) return cachedOffset;
  time_t t = static_cast<time_t>(epoch);
  struct tm tm;
  // On failure the offset is 0, so the value is shown as UTC, and nothing is cached.
  if (!localtime_r(&t, &tm)) return 0;
  cachedBucket = bucket;
  cachedOffset = tm.tm_gmtoff;
  return cachedOffset;
}

// Reads at most maxDigits digits and stops at the first non-digit; it fails when fewer than
// minDigits were read, though i has still moved. On "2024-01", with min 1 and max 9, it reads 2024
// and stops at '-'.
bool readUInt(std::string_view s, size_t& i, size_t minDigits, size_t maxDigits, int64_t& out) {
  size_t start = i;
  out = 0;
  while (i < s.size() && i - start < maxDigits && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0');
  return i - start >= minDigits;
}

// Assumes 0 <= v <= 99.
char* put2(char* p, int64_t v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// Reads the server's ISO text of a date, timestamp or timestamptz and writes
// it as an RFC 3339 text.
ColumnPlan::Outcome appendTime(std::string& out, ValueKind kind, std::string_view s, std::string* error) {
  using O = ColumnPlan::Outcome;
  // The infinities have no calendar form, so they are written as JSON strings.
  if (s == "infinity" || s == "-infinity") {
    json::AppendString(out, s);
    return O::Ok;
  }
  // A "BC" year n becomes 1 - n, so 1 BC is year 0 and 44 BC is -43, which the range check then
  // rejects.
  bool bc = s.size() > 3 && s.substr(s.size() - 3) == " BC";
  if (bc) s.remove_suffix(3);
  size_t i = 0;
  int64_t year, month, day, hour = 0, minute = 0, second = 0;
  std::string_view fraction;
  int64_t offset = 0;
  auto bad = [&] {
    *error = "cannot read time value \"" + std::string(s) + "\"";
    return O::ReadFailed;
  };
  // The date part is year-MM-DD, with one to nine year digits and exactly two digits for month and
  // day.
  if (!readUInt(s, i, 1, 9, year) || i >= s.size() || s[i++] != '-' || !readUInt(s, i, 2, 2, month) ||
      i >= s.size() || s[i++] != '-' || !readUInt(s, i, 2, 2, day)) {
    return bad();
  }
  if (kind != ValueKind::Date) {
    if (i >= s.size() || s[i++] != ' ' || !readUInt(s, i, 2, 2, hour) || i >= s.size() || s[i++] != ':' ||
        !readUInt(s, i, 2, 2, minute) || i >= s.size() || s[i++] != ':' || !readUInt(s, i, 2, 2, second)) {
      return bad();
    }
    // Trailing zeros are dropped, so ".500" becomes ".5" and ".000" leaves no fraction or dot.
    if (i < s.size() && s[i] == '.') {
      size_t start = ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
      fraction = s.substr(start, i - start);
      while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    }
    // The offset may be +hh, +hh:mm or +hh:mm:ss; "-03:30" gives -12600 seconds.
    if (kind == ValueKind::TimestampTz) {
      if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return bad();
      int sign = s[i++] == '-' ? -1 : 1;
      int64_t oh = 0, om = 0, os = 0;
      if (!readUInt(s, i, 2, 2, oh)) return bad();
      if (i < s.size() && s[i] == ':') {
        i++;
        if (!readUInt(s, i, 2, 2, om)) return bad();
        if (i < s.size() && s[i] == ':') {
          i++;
          if (!readUInt(s, i, 2, 2, os)) return bad();
        }
      }
      offset = sign * (oh * 3600 + om * 60 + os);
    }
  }
  // Text left after the last field makes the value unreadable.
  if (i != s.size()) return bad();
  if (bc) year = 1 - year;

  int64_t y = year;
  unsigned m = static_cast<unsigned>(month), d = static_cast<unsigned>(day);
  int64_t zone = 0;
  if (kind == ValueKind::TimestampTz) {
    // Subtracting the offset gives UTC seconds: "2024-01-01 00:00:00+02" is 2023-12-31 22:00 UTC,
    // and that instant is then shifted into the host zone. Dates and plain timestamps keep zone 0
    // and end in "Z".
    int64_t epoch = daysFromCivil(year, m, d) * 86400 + hour * 3600 + minute * 60 + second - offset;
    zone = localOffset(epoch);
    int64_t local = epoch + zone;
    int64_t days = floorDiv(local, 86400);
    int64_t secs = local - days * 86400;
    civilFromDays(days, y, m, d);
    hour = secs / 3600;
    minute = secs / 60 % 60;
    second = secs % 60;
  }
  // Checked after the zone shift, which can push a year across 0 or 9999.
  if (y < 0 || y > 9999) {
    *error = "time value year outside of range [0,9999]";
    return O::WriteFailed;
  }
  // "YYYY-MM-DDTHH:MM:SS" then the fraction and the zone.
  char buf[64];
  char* p = buf;
  *p++ = '"';
  // Two two-digit halves make the four-digit year, e.g. 987 becomes "0987".
  p = put2(p, y / 100);
  p = put2(p, y % 100);
  *p++ = '-';
  p = put2(p, m);
  *p++ = '-';
  p = put2(p, d);
  *p++ = 'T';
  p = put2(p, hour);
  *p++ = ':';
  p = put2(p, minute);
  *p++ = ':';
  p = put2(p, second);
  out.append(buf, static_cast<size_t>(p - buf));
  // buf is reused for the tail, since the fraction's length is unbounded and goes straight into
  // out.
  p = buf;
  if (!fraction.empty()) {
    out += '.';
    out.append(fraction);
  }
  // A zero offset is written as "Z"; otherwise the offset is written as ±hh:mm, and its seconds
  // are dropped.
  if (zone == 0) {
    *p++ = 'Z';
  } else {
    int64_t a = zone < 0 ? -zone : zone;
    *p++ = zone < 0 ? '-' : '+';
    p = put2(p, a / 3600);
    *p++ = ':';
    p = put2(p, a / 60 % 60);
  }
  *p++ = '"';
  out.append(buf, static_cast<size_t>(p - buf));
  return O::Ok;
}

}  // namespace

ValueKind KindOfType(Oid type) {
  switch (type) {
    case kBool: return ValueKind::Bool;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
    case kXid:
    case kCid: return ValueKind::Integer;
    case kFloat8: return ValueKind::Float8;
    case kFloat4: return ValueKind::Float4;
    case kDate: return ValueKind::Date;
    case kTimestamp: return ValueKind::Timestamp;
    case kTimestampTz: return ValueKind::TimestampTz;
    case kBytea: return ValueKind::Bytea;
    default: return ValueKind::Text;  // json and jsonb included: their text
  }
}

ColumnPlan::Outcome AppendValue(std::string& out, ValueKind kind, std::string_view text, std::string* error) {
  using Outcome = ColumnPlan::Outcome;
  switch (kind) {
    case ValueKind::Bool:
      // Any text other than "t" becomes false.
      out += text == "t" ? "true" : "false";
      return Outcome::Ok;
    case ValueKind::Integer: {
      // The server's decimal text is already the JSON form; check it is one.
      size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
      if (i >= text.size()) break;
      for (; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9') break;
      }
      if (i != text.size()) break;
      out.append(text);
      return Outcome::Ok;
    }
    case ValueKind::Float8:
    case ValueKind::Float4: {
      // strtod needs a terminated string, so the view is copied. Float4 goes through strtof, so
      // the value is rounded to float before widening.
      std::string buf(text);
      char* end = nullptr;
      double v = kind == ValueKind::Float8 ? std::strtod(buf.c_str(), &end)
                                           : static_cast<double>(std::strtof(buf.c_str(), &end));
      // The whole text must parse, and empty text is rejected.
      if (end != buf.c_str() + buf.size() || buf.empty()) break;
      if (std::isnan(v)) {
        out += "null";
        return Outcome::Ok;
      }
      // A value AppendDouble rejects is reported by its sign as +Inf or -Inf.
      if (!json::AppendDouble(out, v)) {
        *error = std::string("unsupported value: ") + (v > 0 ? "+Inf" : "-Inf");
        return Outcome::WriteFailed;
      }
      return Outcome::Ok;
    }
    case ValueKind::Date:
    case ValueKind::Timestamp:
    case ValueKind::TimestampTz: return appendTime(out, kind, text, error);
    case ValueKind::Bytea: {
      // Only the hex form is accepted: "\x" plus an even number of digits, so "\x4142" gives "AB"
      // and "\x" alone gives an empty string.
      if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) break;
      std::string raw;
      raw.reserve((text.size() - 2) / 2);
      for (size_t i = 2; i < text.size(); i += 2) {
        int hi = common::HexValue(text[i]), lo = common::HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
          *error = "cannot read bytea value";
          return Outcome::ReadFailed;
        }
        raw += static_cast<char>(hi * 16 + lo);
      }
      json::AppendString(out, raw);
      return Outcome::Ok;
    }
    case ValueKind::Text: json::AppendString(out, text); return Outcome::Ok;
  }
  *error = "cannot read value \"" + std::string(text) + "\"";
  return Outcome::ReadFailed;
}

// When several columns share a name, the later one wins and the earlier one is not written. Keys
// are encoded once as a JSON string plus ':', and columns are sorted by name. The plan stores
// column indexes, so rows given to AppendRow must come from a result with the same column layout.
ColumnPlan::ColumnPlan(const PGresult* r) {
  int n = PQnfields(r);
  for (int i = 0; i < n; i++) {
    std::string_view name = PQfname(r, i);
    auto same = std::find_if(cols_.begin(), cols_.end(), [&](const Column& c) { return PQfname(r, c.index) == name; });
    if (same != cols_.end()) {
      // The later column of a name wins.
      same->index = i;
      same->kind = KindOfType(PQftype(r, i));
      continue;
    }
    std::string key;
    json::AppendString(key, name);
    key += ':';
    cols_.push_back({i, std::move(key), KindOfType(PQftype(r, i))});
  }
  std::sort(cols_.begin(), cols_.end(),
            [&](const Column& a, const Column& b) { return std::string_view(PQfname(r, a.index)) < PQfname(r, b.index); });
}

ColumnPlan::Outcome ColumnPlan::AppendRow(std::string& out, const PGresult* r, int row, std::string* error) const {
  out += '{';
  bool first = true;
  for (const Column& c : cols_) {
    if (!first) out += ',';
    first = false;
    out += c.key;
    // SQL NULL becomes null whatever the column kind.
    if (PQgetisnull(r, row, c.index)) {
      out += "null";
      continue;
    }
    // The reported length is used rather than scanning for a terminator.
    std::string_view text(PQgetvalue(r, row, c.index), static_cast<size_t>(PQgetlength(r, row, c.index)));
    Outcome o = AppendValue(out, c.kind, text, error);
    // On failure the row is left half written, so the caller has to discard out.
    if (o != Outcome::Ok) return o;
  }
  out += '}';
  return Outcome::Ok;
}

}  // namespace db
