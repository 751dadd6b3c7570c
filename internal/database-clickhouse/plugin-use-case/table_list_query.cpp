/*
 * Builds the SQL text for the table list: a count over system.tables, and a page query over
 * system.columns. Both share one WHERE, made of the system-database exclusion plus an optional
 * case-insensitive name search. The search text passes through LikePattern and then StringLiteral
 * before it enters the query.
 */
#include "internal/database-clickhouse/plugin-use-case/table_list_query.hpp"

#include "tools/ascii/ascii.hpp"
#include "tools/clickhouse-sql/quoting.hpp"
#include "tools/clickhouse-sql/row_range.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

constexpr std::string_view kUserTables = "database NOT IN ('system', 'INFORMATION_SCHEMA', 'information_schema')";

std::string TableConditions(std::string_view search) {
  std::string where = " WHERE ";
  where += kUserTables;
  const std::string condition = SearchCondition(search);
  // An empty search gives an empty condition, which leaves only the user-table filter.
  if (!condition.empty()) where += " AND " + condition;
  return where;
}

}  // namespace

std::string SearchCondition(std::string_view search) {
  if (search.empty()) return {};
  const std::string pattern = clickhouse_sql::LikePattern(ascii::ToLower(search), clickhouse_sql::LikeMatch::kContains);
  return "(name ILIKE " + clickhouse_sql::StringLiteral(pattern) + ")";
}

std::string TableCountQuery(std::string_view search) {
  return "SELECT COUNT(*) FROM system.tables" + TableConditions(search);
}

std::string TableListQuery(std::string_view search, std::int64_t offset, std::int64_t limit) {
  // Only a positive limit with a non-negative offset goes through BoundedLimit; any other values
  // are written unchanged.
  if (limit > 0 && offset >= 0) {
    limit = static_cast<std::int64_t>(
        clickhouse_sql::BoundedLimit(static_cast<std::uint64_t>(limit), static_cast<std::uint64_t>(offset)));
  }
  // The inner ORDER BY database, name lets LIMIT and OFFSET select the same tables for the same
  // page on each call. The outer ORDER BY sorts each table's columns by name.
  return "SELECT database AS table_schema, table AS table_name, name AS column_name, type AS data_type"
         " FROM system.columns WHERE (database, table) IN (SELECT database, name FROM system.tables" +
         TableConditions(search) + " ORDER BY database, name LIMIT " + std::to_string(limit) + " OFFSET " +
         std::to_string(offset) + ") ORDER BY table_schema, table_name, column_name, data_type";
}

}  // namespace database_clickhouse::plugin_use_case
