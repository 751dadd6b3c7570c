#include "internal/database-clickhouse/plugin-service/sql_text.hpp"

#include "tools/clickhouse-sql/quoting.hpp"
#include "tools/white-space/white_space.hpp"

namespace database_clickhouse::plugin_service {

std::string PrepareSql(const plugin_protocol::FieldValues& query_fields) {
  const std::string sql = plugin_protocol::FieldByName(query_fields, "sql");
  if (!sql.empty()) {
    std::string_view text = white_space::Trim(sql);
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return std::string(text);
  }
  const std::string table = plugin_protocol::FieldByName(query_fields, "table");
  if (table.empty()) return {};
  const std::string identifier = clickhouse_sql::QuoteDottedName(table);
  if (identifier.empty()) return {};
  return "SELECT * FROM " + identifier;
}

std::string Subquery(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 5);
  out += '(';
  out += sql;
  out += ") t ";
  return out;
}

}  // namespace database_clickhouse::plugin_service
