/*
 * Builds the preview's SQL around the caller's subquery text, which is inserted as given.
 * PageQuery adds an optional quoted ORDER BY and the row range, and CountQuery counts the rows.
 */
#include "internal/database-clickhouse/plugin-use-case/page_query.hpp"

#include "tools/clickhouse-sql/quoting.hpp"
#include "tools/clickhouse-sql/row_range.hpp"

namespace database_clickhouse::plugin_use_case {

std::string PageQuery(std::string_view subquery, std::string_view order_by, plugin_protocol::SortOrder sort_order,
                      std::int64_t limit, std::int64_t offset) {
  std::string sql = "SELECT * FROM ";
  sql += subquery;
  if (!order_by.empty()) {
    sql += " ORDER BY ";
    // Each dotted part is quoted on its own, so t.a gives `t`.`a`.
    sql += clickhouse_sql::QuoteDottedName(order_by);
    sql += sort_order == plugin_protocol::SortOrder::Desc ? " DESC" : " ASC";
  }
  clickhouse_sql::AppendRowRange(sql, static_cast<std::uint64_t>(limit), static_cast<std::uint64_t>(offset));
  return sql;
}

std::string CountQuery(std::string_view subquery) { return "SELECT COUNT(*) FROM " + std::string(subquery); }

}  // namespace database_clickhouse::plugin_use_case
