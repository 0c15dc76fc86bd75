#include "api/handlers.h"

#include "api/utils.h"
#include "common/go_format.h"
#include "db/row_json.h"
#include "db/rows.h"
#include "json/json_writer.h"
#include "json/view_reader.h"
#include "log/logger.h"

namespace api {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

Answer errorAnswer(int status, std::string_view text) { return Answer{status, kJson, json::ErrorDocument(text), {}}; }

constexpr std::string_view kDatasKey = "{\"datas\":";

// Completes an answer whose buffer already holds {"datas":[...].
std::string finish(std::string buf, int64_t count) {
  buf += ",\"total_count\":";
  json::AppendInt(buf, count);
  buf += '}';
  return buf;
}

}  // namespace

boost::asio::awaitable<Answer> Handler::HandleView(std::string tableName, std::string body) const {
  auto table = convertTableName(tableName);
  if (!table) co_return errorAnswer(400, table.error());
  logging::Print("Using table name: " + common::Quote(*table));

  auto view = json::ReadViewDefine(body);
  if (!view) co_return errorAnswer(400, view.error());

  auto stmt = db::BuildSQLQuery(*table, *view);
  if (!stmt) co_return errorAnswer(400, stmt.error());

  auto rows = co_await db::Rows::Query(db_.pool(), stmt->sql, db::ParamTexts(stmt->params));
  logging::Print("Generated SQL query: " + stmt->sql);
  logging::Print("Parameters: " + db::FormatParams(stmt->params));
  if (!rows) co_return errorAnswer(500, rows.error());

  // Rows go straight into the JSON of "datas"; the same bytes serve the
  // answer and the "Result:" line. The first value JSON cannot carry is
  // remembered, and the rows are still read to their end.
  db::ColumnPlan plan(rows->Columns());
  std::string answer(kDatasKey);
  answer += '[';
  size_t rowCount = 0;
  std::string writeError;
  std::string readError;
  while (co_await rows->Next()) {
    rowCount++;
    if (!writeError.empty() || !readError.empty()) continue;
    size_t mark = answer.size();
    if (rowCount > 1) answer += ',';
    std::string err;
    auto o = plan.AppendRow(answer, rows->Row(), 0, &err);
    if (o != db::ColumnPlan::Outcome::Ok) {
      answer.resize(mark);
      (o == db::ColumnPlan::Outcome::ReadFailed ? readError : writeError) = std::move(err);
    }
  }
  co_await rows->Close();
  if (!rows->Err().empty()) co_return errorAnswer(500, rows->Err());
  if (!readError.empty()) co_return errorAnswer(500, readError);
  answer += ']';

  // An empty page with a LIMIT may still have matching rows: only without a
  // LIMIT does an empty result mean that nothing matched.
  if (rowCount == 0 && !view->SliceEnd) co_return Answer{200, kJson, finish(std::move(answer), 0), {}};

  auto count = co_await db_.GetTotalCount(*table, *view);
  if (!count) co_return errorAnswer(500, count.error());
  logging::Print("Total count: " + std::to_string(*count));

  if (!writeError.empty()) {
    logging::Print("Error marshalling result: " + writeError);
    co_return errorAnswer(500, writeError);
  }
  logging::Print("Result: ", std::string_view(answer).substr(kDatasKey.size()));
  co_return Answer{200, kJson, finish(std::move(answer), *count), {}};
}

}  // namespace api
