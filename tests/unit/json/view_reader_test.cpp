/*
 * Tests ReadViewDefine, which decodes a JSON request body into models::ViewDefine. Each case pairs
 * a body with either an expected error or a callback that inspects the result. Together they cover
 * absent versus null versus empty fields, keys matched without regard to case, data after the
 * first value being ignored, mismatch messages naming the field path and expected type, and
 * end-of-input errors.
 */
#include "json/view_reader.h"

#include <gtest/gtest.h>

namespace json {
namespace {

TEST(ReadViewDefine, Bodies) {
  using models::ViewDefine;
  // An empty error means the body must decode and check runs on the result; failing cases leave
  // check null.
  struct Case {
    std::string body;
    std::string error;  // empty: success
    std::function<void(const ViewDefine&)> check;
  };
  const Case cases[] = {
      {"{}", "",
       [](const ViewDefine& v) {
         // An empty object leaves every optional disengaged and every list empty.
         EXPECT_FALSE(v.Filter);
         EXPECT_FALSE(v.SliceStart);
         EXPECT_FALSE(v.SliceEnd);
         EXPECT_TRUE(v.GroupByFields.empty());
       }},
      {"null", "", [](const ViewDefine& v) { EXPECT_FALSE(v.Filter); }},
      {R"({"filter": null})", "", [](const ViewDefine& v) { EXPECT_FALSE(v.Filter); }},
      {R"({"filter": ""})", "", [](const ViewDefine& v) { EXPECT_EQ(v.Filter.value_or("?"), ""); }},
      {R"({"Slice_End": 10, "limit": 5})", "",
       [](const ViewDefine& v) {
         // "Slice_End" fills SliceEnd despite its case, and the unknown "limit" key is ignored.
         EXPECT_EQ(v.SliceEnd.value_or(-1), 10);
         EXPECT_FALSE(v.SliceStart);
       }},
      {R"({"slice_start": -3, "slice_end": 9223372036854775807})", "",
       [](const ViewDefine& v) {
         // No range check applies: a negative start and INT64_MAX are both kept.
         EXPECT_EQ(*v.SliceStart, -3);
         EXPECT_EQ(*v.SliceEnd, INT64_MAX);
       }},
      {R"({"sort_fields": [{"field": "symbol"}, {"FIELD": "side", "ascending": true}, null]})", "",
       [](const ViewDefine& v) {
         // The null array element becomes a default entry with an empty Field.
         ASSERT_EQ(v.SortFields.size(), 3u);
         EXPECT_EQ(v.SortFields[0].Field, "symbol");
         // An absent "ascending" reads as false.
         EXPECT_FALSE(v.SortFields[0].Ascending);
         EXPECT_EQ(v.SortFields[1].Field, "side");
         EXPECT_TRUE(v.SortFields[1].Ascending);
         EXPECT_EQ(v.SortFields[2].Field, "");
       }},
      {R"({"group_by_fields": ["a", "b"], "aggregate_fields": [{"field": "v", "op": "sum"}], "distinct_fields": null})",
       "",
       [](const ViewDefine& v) {
         // A null "distinct_fields" leaves the list empty rather than failing.
         EXPECT_EQ(v.GroupByFields, (std::vector<std::string>{"a", "b"}));
         ASSERT_EQ(v.AggregateFields.size(), 1u);
         EXPECT_EQ(v.AggregateFields[0].Op, "sum");
         EXPECT_TRUE(v.DistinctFields.empty());
       }},
      {R"({"filter": "a = 1"} {"filter": "b = 2"})", "", [](const ViewDefine& v) { EXPECT_EQ(*v.Filter, "a = 1"); }},
      {R"({"filter": "a = 1"} garbage)", "", [](const ViewDefine& v) { EXPECT_EQ(*v.Filter, "a = 1"); }},
      {R"({"slice_end": 10.0})", "cannot read number 10.0 into field ViewDefine.slice_end of type int64", nullptr},
      {R"({"slice_end": 1e1})", "cannot read number 10.0 into field ViewDefine.slice_end of type int64", nullptr},
      {R"({"slice_end": "10"})", "cannot read string into field ViewDefine.slice_end of type int64", nullptr},
      {R"({"slice_end": 9223372036854775808})",
       "cannot read number 9223372036854775808 into field ViewDefine.slice_end of type int64", nullptr},
      // The first mismatch is reported once everything is read.
      {R"({"filter": 5, "slice_end": "x"})", "cannot read number 5 into field ViewDefine.filter of type string",
       nullptr},
      {R"({"sort_fields": [{"field": "a", "ascending": "yes"}]})",
       "cannot read string into field ViewDefine.sort_fields.ascending of type bool", nullptr},
      {R"({"aggregate_fields": [{"field": 1}]})",
       "cannot read number 1 into field ViewDefine.aggregate_fields.field of type string", nullptr},
      {R"({"aggregate_fields": {"field": "a"}})",
       "cannot read object into field ViewDefine.aggregate_fields of type []AggregateField", nullptr},
      {"[]", "cannot read array into a value of type ViewDefine", nullptr},
      {"5", "cannot read number 5 into a value of type ViewDefine", nullptr},
      {R"("x")", "cannot read string into a value of type ViewDefine", nullptr},
      {"", "EOF", nullptr},
      {" \r\n\t", "EOF", nullptr},
      {"{", "unexpected EOF", nullptr},
      {R"({"filter": "abc)", "unexpected EOF", nullptr},
      {R"({"slice_end": [1, )", "unexpected EOF", nullptr},
  };
  for (const auto& c : cases) {
    // Each body is read on its own, so one case's error does not affect the next.
    auto got = ReadViewDefine(c.body);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.body;
      EXPECT_EQ(got.error(), c.error) << c.body;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.body << ": " << got.error();
    // check is only called on success, where every case supplies one.
    c.check(*got);
  }
}

TEST(ReadViewDefine, SyntaxErrorNamesCharacterAndExpectation) {
  // A syntax error anywhere wins over a type mismatch before it.
  auto got = ReadViewDefine(R"({"slice_end": "x", "filter": ?})");
  ASSERT_FALSE(got.ok());
  // The message quotes the offending character and states what was expected there.
  EXPECT_NE(got.error().find("'?'"), std::string::npos) << got.error();
  EXPECT_NE(got.error().find("expected"), std::string::npos) << got.error();
}

}  // namespace
}  // namespace json
