/*
 * Answers a table-list request on one connection of its own: a count query gives the total of
 * matching user tables, then a page query returns one row per column, which is scanned into
 * catalogue records, grouped into tables and filtered. A scope guard closes the connection on
 * every return, including the failure paths. A failed query, a failed scan, or an error the result
 * reports after its rows end all fail the request with the same table-list error text. Grouping
 * keeps the order the page query returns.
 */
#include <map>

#include "clickhouse-client/scan.hpp"
#include "internal/database-clickhouse/plugin-use-case/error_texts.hpp"
#include "internal/database-clickhouse/plugin-use-case/table_list_query.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "tools/runtime/scope_exit.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

// One catalogue row: a column of a listed table.
struct CustomSchemeTableList {
  std::string TableSchema;
  std::string TableName;
  std::string ColumnName;
  std::string DataType;
  // Pairs each member with the column alias that TableListQuery writes; ScanRecord fills a row
  // through these pairs.
  static auto Columns() {
    return std::make_tuple(clickhouse_client::Bind("table_schema", &CustomSchemeTableList::TableSchema),
                           clickhouse_client::Bind("table_name", &CustomSchemeTableList::TableName),
                           clickhouse_client::Bind("column_name", &CustomSchemeTableList::ColumnName),
                           clickhouse_client::Bind("data_type", &CustomSchemeTableList::DataType));
  }
};

// Tables in the order of their first row, columns in row order. Tables are told apart by
// database and name together, so a dot inside either cannot merge two tables.
std::vector<plugin_protocol::TableListResponseTable> CustomSchemeToTable(
    const std::vector<CustomSchemeTableList>& rows) {
  std::vector<plugin_protocol::TableListResponseTable> tables;
  // Maps (database, table) to the table's index in `tables`. An index stays valid as `tables`
  // grows, where a reference into the vector would not.
  std::map<std::pair<std::string, std::string>, std::size_t> position;
  for (const auto& row : rows) {
    // try_emplace leaves an existing entry alone, so `it` holds the first-seen index either way.
    // For example, rows (db,a,x), (db,b,y), (db,a,z) give table a with columns x and z at index 0,
    // and table b at index 1.
    auto [it, inserted] = position.try_emplace({row.TableSchema, row.TableName}, tables.size());
    if (inserted) tables.push_back({.name = row.TableName, .scheme = row.TableSchema, .columns = {}});
    // Every column starts as String. TableList sets the real base type after it removes the
    // excluded columns.
    tables[it->second].columns.push_back(
        {.name = row.ColumnName, .type = row.DataType, .base_type = plugin_protocol::ColumnType::String});
  }
  return tables;
}

}  // namespace

rt::Result<plugin_protocol::TableListResponse> UseCase::TableList(const rt::Context& ctx,
                                                                  const plugin_protocol::TableListRequest& req) {
  auto connection = service_->Connect(ctx, req.connect_fields);
  if (!connection) return rt::Fail(connection.error());
  // A failure to close is ignored, so it cannot replace the response or the error already being
  // returned.
  rt::ScopeExit close_connection([&] { (void)service_->CloseConnect(&*connection); });

  plugin_protocol::TableListResponse resp;
  {
    // The count comes from its own query over system.tables, so it is the total of matching
    // tables, not the size of this page.
    auto result = connection->Query(ctx, TableCountQuery(req.search));
    if (!result) return rt::Fail(rt::Error::Wrap(result.error(), error_texts::kTableListSelectFailed));
    auto count = clickhouse_client::ScanInt64(*result);
    if (!count) return rt::Fail(rt::Error::Wrap(count.error(), error_texts::kTableListSelectFailed));
    resp.Count = *count;
  }

  std::vector<CustomSchemeTableList> rows;
  {
    auto result = connection->Query(ctx, TableListQuery(req.search, req.offset, req.limit));
    if (!result) return rt::Fail(rt::Error::Wrap(result.error(), error_texts::kTableListSelectFailed));
    // A scan failure ends the request at once, and the rows read so far are dropped.
    while (result->Next()) {
      CustomSchemeTableList row;
      if (auto st = clickhouse_client::ScanRecord(*result, row); !st) {
        return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kTableListSelectFailed));
      }
      rows.push_back(std::move(row));
    }
    // Next() returning false does not tell the end of the rows from a broken stream. Err() is
    // checked so that a broken stream fails the request instead of giving a short page.
    if (const rt::Error& err = result->Err())
      return rt::Fail(rt::Error::Wrap(err, error_texts::kTableListSelectFailed));
  }

  for (auto& table : CustomSchemeToTable(rows)) {
    std::erase_if(table.columns, [&](const auto& c) { return service_->ExcludeType(c.type); });
    // A table whose columns all have excluded types is left out of the page, but it is still
    // included in resp.Count.
    if (table.columns.empty()) continue;
    for (auto& c : table.columns) c.base_type = service_->DetectBaseType(c.type);
    resp.Table.push_back(std::move(table));
  }
  return resp;
}

}  // namespace database_clickhouse::plugin_use_case
