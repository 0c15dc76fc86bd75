/*
 * Turns a request body into a models::ViewDefine. The body is parsed with ReadFirstValue. Each
 * top-level key is then mapped by MatchKey to a field and read through one TypeErrors, which
 * records the first wrong type while the reading goes on. Aggregate and sort objects go through
 * readList, each with its own key table.
 */
#include "json/view_reader.h"

#include "json/json_reader.h"

namespace json {

namespace {

// The enum order must match kViewKeys, because the index that MatchKey returns is switched on as a
// ViewKey. The -1 result falls to the default case, so an unknown key is ignored.
enum ViewKey { kFilter, kGroupBy, kAggregates, kSort, kSliceStart, kSliceEnd, kDistinct };
const std::vector<std::string_view> kViewKeys = {"filter",      "group_by_fields", "aggregate_fields",
                                                 "sort_fields", "slice_start",     "slice_end",
                                                 "distinct_fields"};
const std::vector<std::string_view> kAggregateKeys = {"field", "op"};
const std::vector<std::string_view> kSortKeys = {"field", "ascending"};

// Keys that are not in kAggregateKeys are ignored, and a null element leaves its default-built
// entry empty.
void readAggregate(const Value& v, TypeErrors& errs, models::AggregateField& out) {
  if (v.is_null()) return;
  if (!v.is_object()) return errs.Mismatch(v, "ViewDefine.aggregate_fields", "AggregateField");
  for (const auto& [key, item] : v.items()) {
    switch (MatchKey(kAggregateKeys, key)) {
      case 0: errs.ReadString(item, "ViewDefine.aggregate_fields.field", out.Field); break;
      case 1: errs.ReadString(item, "ViewDefine.aggregate_fields.op", out.Op); break;
      default: break;
    }
  }
}

void readSort(const Value& v, TypeErrors& errs, models::SortField& out) {
  if (v.is_null()) return;
  if (!v.is_object()) return errs.Mismatch(v, "ViewDefine.sort_fields", "SortField");
  for (const auto& [key, item] : v.items()) {
    switch (MatchKey(kSortKeys, key)) {
      case 0: errs.ReadString(item, "ViewDefine.sort_fields.field", out.Field); break;
      case 1: errs.ReadBool(item, "ViewDefine.sort_fields.ascending", out.Ascending); break;
      default: break;
    }
  }
}

// Each array element gets a default-built slot before it is read, so null or wrong-typed elements
// still hold their position. A value that is not an array records one mismatch for the whole list.
template <typename Item, typename ReadItem>
void readList(const Value& v, TypeErrors& errs, const std::string& path, std::string_view type,
              std::vector<Item>& out, ReadItem readItem) {
  out.clear();
  if (v.is_null()) return;
  if (!v.is_array()) return errs.Mismatch(v, path, type);
  for (const auto& item : v) {
    out.emplace_back();
    readItem(item, errs, out.back());
  }
}

}  // namespace

common::Result<models::ViewDefine> ReadViewDefine(std::string_view body) {
  auto doc = ReadFirstValue(body);
  if (!doc) return doc.takeError();
  models::ViewDefine view;
  // A null document gives an empty view, not a failure.
  if (doc->is_null()) return view;
  if (!doc->is_object()) {
    return common::Fail("cannot read " + KindName(*doc) + " into a value of type ViewDefine");
  }
  TypeErrors errs;
  for (const auto& [key, v] : doc->items()) {
    switch (MatchKey(kViewKeys, key)) {
      case kFilter:
        if (v.is_null()) {
          view.Filter.reset();
        } else if (v.is_string()) {
          view.Filter = v.get<std::string>();
        } else {
          errs.Mismatch(v, "ViewDefine.filter", "string");
        }
        break;
      case kGroupBy: errs.ReadStringList(v, "ViewDefine.group_by_fields", view.GroupByFields); break;
      case kAggregates:
        readList(v, errs, "ViewDefine.aggregate_fields", "[]AggregateField", view.AggregateFields, readAggregate);
        break;
      case kSort: readList(v, errs, "ViewDefine.sort_fields", "[]SortField", view.SortFields, readSort); break;
      case kSliceStart:
        // ReadInt64 returns at once on null, so this reset is what makes null leave the field
        // absent.
        if (v.is_null()) view.SliceStart.reset();
        errs.ReadInt64(v, "ViewDefine.slice_start", view.SliceStart);
        break;
      case kSliceEnd:
        if (v.is_null()) view.SliceEnd.reset();
        errs.ReadInt64(v, "ViewDefine.slice_end", view.SliceEnd);
        break;
      case kDistinct: errs.ReadStringList(v, "ViewDefine.distinct_fields", view.DistinctFields); break;
      default: break;
    }
  }
  // Any mismatch fails the whole read, even after every key has been read.
  if (errs.any()) return common::Fail(errs.first());
  return view;
}

}  // namespace json
