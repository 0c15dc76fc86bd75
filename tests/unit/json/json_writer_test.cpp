/*
 * Tests the JSON output helpers: string escaping and UTF-8 repair in AppendString, number text
 * from AppendDouble and its refusal of non-finite values, ErrorDocument, and AppendInt. A last
 * test covers the common helpers that format doubles and quote strings in the log's style.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/go_format.h"

namespace json {
namespace {

TEST(JsonWriter, Strings) {
  static const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"a<b&c", R"("a\u003cb\u0026c")"},
      {"x>y", R"("x\u003ey")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"中文é", "\"中文é\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xc3", R"("\ufffd")"},
      {"\xe4\xb8", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate is not valid UTF-8
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string out;
    // AppendString appends to out, so each case starts from an empty string.
    AppendString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// Shortest round-trip digits. Plain notation runs from 1e-6 up to below 1e21, and exponents
// elsewhere have no zero padding ("1e-7", "1e+21"). 1.1f widened to double shows the float's exact
// value.
TEST(JsonWriter, Doubles) {
  static const struct {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},          {100, "100"},          {0.5, "0.5"},
      {1e21, "1e+21"},   {1e20, "100000000000000000000"}, {0.000001, "0.000001"},
      {0.0000001, "1e-7"}, {1.5e-7, "1.5e-7"},  {-2.5, "-2.5"},
      {1.1f, "1.100000023841858"}, {123456789.125, "123456789.125"}, {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(AppendDouble(out, c.v));
    EXPECT_EQ(out, c.want) << c.v;
  }
  std::string out;
  // Non-finite values return false and append nothing, which the empty out below confirms.
  EXPECT_FALSE(AppendDouble(out, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(AppendDouble(out, -std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(AppendDouble(out, std::nan("")));
  EXPECT_EQ(out, "");
}

TEST(JsonWriter, ErrorDocumentAndInts) {
  // The message is escaped like any string and wrapped as the single "error" member.
  EXPECT_EQ(ErrorDocument("invalid table name: <x>"), R"({"error":"invalid table name: \u003cx\u003e"})");
  std::string out;
  // INT64_MIN has no positive counterpart, so its digits cannot come from negating it.
  AppendInt(out, INT64_MIN);
  EXPECT_EQ(out, "-9223372036854775808");
}

// The log's "%v" of doubles: plain for decimal exponents -4..5.
TEST(GoFormat, DoubleV) {
  // Unlike the JSON form, exponents carry at least two digits ("1e+06", "2.5e-05"), and 1234567
  // already switches to exponent form.
  static const struct {
    double v;
    const char* want;
  } cases[] = {
      {250.5, "250.5"}, {0.0001, "0.0001"}, {1e6, "1e+06"}, {2.5e-5, "2.5e-05"},
      {123456, "123456"}, {1234567, "1.234567e+06"}, {1e100, "1e+100"}, {2, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::FormatDoubleV(c.v), c.want) << c.v;
  // Quote escapes quotes, backslashes and newlines, and writes other control bytes and invalid
  // bytes as \xNN.
  EXPECT_EQ(common::Quote("public.\"Trade\""), R"("public.\"Trade\"")");
  EXPECT_EQ(common::Quote("a\\b\n\x01\xff"), R"("a\\b\n\x01\xff")");
}

}  // namespace
}  // namespace json
