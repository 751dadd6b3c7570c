/*
 * Answers one page of a query's rows together with the total row count, running both queries at
 * once on one connection inside a task group. Each task fills its own field of the response, which
 * is read only after the group has finished. Page rows are read one at a time into a single JSON
 * list text.
 */
#include "clickhouse-client/scan.hpp"
#include "internal/database-clickhouse/plugin-use-case/error_texts.hpp"
#include "internal/database-clickhouse/plugin-use-case/page_query.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "internal/database-clickhouse/row-encoding/row_reader.hpp"
#include "tools/runtime/scope_exit.hpp"
#include "tools/runtime/task_group.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

// Reads the whole page as one encoded row list; absent when the page has no rows.
rt::Result<plugin_protocol::DataType> ReadPage(const rt::Context& ctx, clickhouse_client::Connection& connection,
                                               const std::string& sql) {
  auto result = connection.Query(ctx, sql);
  if (!result) return rt::Fail(rt::Error::Wrap(result.error(), error_texts::kPageRowsFailed));

  // Each row is appended to the text as it is read, so the list is built in one string.
  row_encoding::RowReader reader(*result);
  std::string rows = "[";
  std::size_t count = 0;
  for (;;) {
    // Checked before every row, so a cancelled call stops between rows.
    if (ctx.Done()) return rt::Fail(error_texts::kContextDone);
    // A comma is added before each read. When no row comes, cutting back to the mark drops that
    // comma: for example, "[r1,r2" becomes "[r1,r2," and then "[r1,r2" again before "]" is added.
    const std::size_t mark = rows.size();
    if (count > 0) rows += ',';
    auto more = reader.AppendNext(rows);
    if (!more) {
      const rt::Error scan = rt::Error::Wrap(more.error(), error_texts::kRowScanFailed);
      return rt::Fail(rt::Error::Wrap(scan, error_texts::kPageScanFailed));
    }
    if (!*more) {
      rows.resize(mark);
      break;
    }
    ++count;
  }
  // The end of the rows may come from a failure, which only the result's error shows.
  if (const rt::Error& err = result->Err()) {
    return rt::Fail(rt::Error::Wrap(err, error_texts::kPageScanFailed));
  }
  plugin_protocol::DataType data;
  // With no rows, encoded stays absent.
  if (count > 0) data.encoded = std::vector<std::string>{std::move(rows) + "]"};
  return data;
}

}  // namespace

rt::Result<plugin_protocol::GetRowsResponse> UseCase::GetRows(const rt::Context& ctx,
                                                              const plugin_protocol::GetRowsRequest& req) {
  auto connection = service_->Connect(ctx, req.connect_fields);
  if (!connection) return rt::Fail(rt::Error::Wrap(connection.error(), error_texts::kGetRowsConnectFailed));
  rt::ScopeExit close_connection([&] {
    if (auto st = service_->CloseConnect(&*connection); !st)
      logger_->ErrorfWithCtx(ctx, "%s", st.error().Message().c_str());
  });

  // Page and count read from the same subquery, so the total counts the rows the pages come from.
  const std::string subquery = service_->Subquery(service_->PrepareSql(req.query_fields));
  const std::string page_sql = PageQuery(subquery, req.order_by, req.sort_order, req.limit, req.offset);
  const std::string count_sql = CountQuery(subquery);

  // Page and total run side by side; the first to fail cancels the other's query.
  plugin_protocol::GetRowsResponse resp;
  rt::TaskGroup group(ctx, tasks_);
  group.Go([&](const rt::Context& group_ctx) -> rt::Status {
    auto page = ReadPage(group_ctx, *connection, page_sql);
    if (!page) return rt::Fail(rt::Error::Wrap(page.error(), error_texts::kGetRowsPageFailed));
    // Each task writes a different field of resp, and resp is read only after Wait.
    resp.rows = std::move(*page);
    return {};
  });
  group.Go([&](const rt::Context& group_ctx) -> rt::Status {
    auto total = [&]() -> rt::Result<std::int64_t> {
      auto result = connection->Query(group_ctx, count_sql);
      if (!result) return rt::Fail(result.error());
      // The count query answers one Int64 value.
      return clickhouse_client::ScanInt64(*result);
    }();
    if (!total) return rt::Fail(rt::Error::Wrap(total.error(), error_texts::kGetRowsTotalFailed));
    resp.total = *total;
    return {};
  });
  // Wait returns the error that ended the group.
  if (rt::Error err = group.Wait()) return rt::Fail(rt::Error::Wrap(err, error_texts::kGetRowsWaitFailed));
  return resp;
}

}  // namespace database_clickhouse::plugin_use_case
