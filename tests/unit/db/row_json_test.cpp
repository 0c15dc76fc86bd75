/*
 * Checks AppendValue, which turns one value in the database server's text form into JSON, using
 * the kind that KindOfType picks from a type Oid. It returns Ok, ReadFailed when the text cannot
 * be parsed, or WriteFailed when the value has no JSON form. It writes to err only on failure. NaN
 * becomes null, while infinities fail. Dates and timestamps become RFC 3339 strings limited to
 * years 0 to 9999. Numeric, json and array values stay as strings, and bytea is decoded, with
 * invalid UTF-8 replaced and "<" escaped.
 */
#include "db/row_json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace db {
namespace {

// Values as the server's text output gives them, by type.
TEST(RowValues, TextToJson) {
  // Timestamptz output uses the process's local zone, here +08:00, so "12:34:56.5+00" comes out as
  // 20:34:56.5+08:00.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  using O = ColumnPlan::Outcome;
  static const struct {
    Oid type;
    const char* text;
    const char* want;  // JSON, or the error for a failure
    O outcome;
  } cases[] = {
      {16, "t", "true", O::Ok},
      {16, "f", "false", O::Ok},
      {21, "-32768", "-32768", O::Ok},
      {20, "9223372036854775807", "9223372036854775807", O::Ok},
      {26, "4294967295", "4294967295", O::Ok},
      {28, "731", "731", O::Ok},
      {29, "0", "0", O::Ok},
      {701, "1.5", "1.5", O::Ok},
      {701, "1e+21", "1e+21", O::Ok},
      {701, "1e-07", "1e-7", O::Ok},
      {701, "NaN", "null", O::Ok},
      {701, "Infinity", "unsupported value: +Inf", O::WriteFailed},
      {701, "-Infinity", "unsupported value: -Inf", O::WriteFailed},
      {700, "1.1", "1.100000023841858", O::Ok},
      {700, "NaN", "null", O::Ok},
      {1082, "2024-03-01", "\"2024-03-01T00:00:00Z\"", O::Ok},
      {1082, "infinity", "\"infinity\"", O::Ok},
      {1082, "0001-01-01 BC", "\"0000-01-01T00:00:00Z\"", O::Ok},
      {1082, "0002-01-01 BC", "time value year outside of range [0,9999]", O::WriteFailed},
      {1082, "10000-01-01", "time value year outside of range [0,9999]", O::WriteFailed},
      {1114, "2024-03-01 12:34:56", "\"2024-03-01T12:34:56Z\"", O::Ok},
      {1114, "2024-03-01 12:34:56.5", "\"2024-03-01T12:34:56.5Z\"", O::Ok},
      {1114, "2024-03-01 12:34:56.123450", "\"2024-03-01T12:34:56.12345Z\"", O::Ok},
      {1114, "-infinity", "\"-infinity\"", O::Ok},
      {1184, "2024-03-01 12:34:56.5+00", "\"2024-03-01T20:34:56.5+08:00\"", O::Ok},
      {1184, "2024-03-01 20:34:56+08", "\"2024-03-01T20:34:56+08:00\"", O::Ok},
      {1184, "2024-02-29 23:00:00-05:30", "\"2024-03-01T12:30:00+08:00\"", O::Ok},
      {1184, "9999-12-31 20:00:00+00", "time value year outside of range [0,9999]", O::WriteFailed},
      {17, "\\x48656c6c6f", "\"Hello\"", O::Ok},
      {17, "\\x3cff", "\"\\u003c\\ufffd\"", O::Ok},
      {17, "\\x", "\"\"", O::Ok},
      {114, "{\"a\": [1, 2]}", "\"{\\\"a\\\": [1, 2]}\"", O::Ok},
      {3802, "{\"a\": 1}", "\"{\\\"a\\\": 1}\"", O::Ok},
      {1700, "12.50", "\"12.50\"", O::Ok},
      {1042, "ab   ", "\"ab   \"", O::Ok},
      {2950, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "\"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11\"", O::Ok},
      {1007, "{1,2,3}", "\"{1,2,3}\"", O::Ok},
      {20, "12x", "cannot read value \"12x\"", O::ReadFailed},
      {1114, "yesterday", "cannot read time value \"yesterday\"", O::ReadFailed},
  };
  // On Ok the JSON output is compared; otherwise the error text is.
  for (const auto& c : cases) {
    std::string out, err;
    // Float4 values are widened before writing, so "1.1" prints as 1.100000023841858.
    O o = AppendValue(out, KindOfType(c.type), c.text, &err);
    EXPECT_EQ(o, c.outcome) << c.type << " " << c.text;
    EXPECT_EQ(o == O::Ok ? out : err, c.want) << c.type << " " << c.text;
  }
  // UTC host: the offset zero is written Z.
  setenv("TZ", "UTC", 1);
  // tzset makes the C time functions pick up the new TZ, which setenv alone does not do.
  tzset();
  std::string out, err;
  // A different quarter hour from any cached above.
  ASSERT_EQ(AppendValue(out, ValueKind::TimestampTz, "2030-01-01 00:00:00+00", &err), O::Ok);
  // A zero offset is written as Z, not +00:00.
  EXPECT_EQ(out, "\"2030-01-01T00:00:00Z\"");
}

}  // namespace
}  // namespace db
