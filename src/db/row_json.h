// Rows of a result straight into JSON objects.
//
// The column plan is made once per statement: for each distinct column name,
// in ascending byte order, the last column of that name, its escaped key and
// a converter chosen by the column's type. Each row is then appended to one
// buffer without building any per-row structure.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace db {

// How a text value of a given type becomes JSON.
enum class ValueKind { Bool, Integer, Float8, Float4, Date, Timestamp, TimestampTz, Bytea, Text };

ValueKind KindOfType(Oid type);

class ColumnPlan {
 public:
  explicit ColumnPlan(const PGresult* columns);

  enum class Outcome { Ok, ReadFailed, WriteFailed };
  // Appends row `row` of r as a JSON object. On a failure nothing usable is
  // appended and *error holds the reason: ReadFailed when a value cannot be
  // read at all, WriteFailed when JSON cannot carry it (an infinite double,
  // a year outside 0..9999).
  Outcome AppendRow(std::string& out, const PGresult* r, int row, std::string* error) const;

 private:
  struct Column {
    int index;
    std::string key;  // "name":
    ValueKind kind;
  };
  std::vector<Column> cols_;
};

// Appends one text value of the given kind as JSON (no null handling).
ColumnPlan::Outcome AppendValue(std::string& out, ValueKind kind, std::string_view text, std::string* error);

}  // namespace db
