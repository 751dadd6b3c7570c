#include "internal/database-clickhouse/plugin-service/sql_text.hpp"

#include <vector>

#include "internal/database-clickhouse/plugin-service/text.hpp"

namespace plugin_service {
namespace {

void AppendQuotedPart(std::string& out, std::string_view part) {
  out.push_back('`');
  for (const char c : part) {
    if (c == '`' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('`');
}

}  // namespace

std::string QuoteDottedName(std::string_view dotted) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t dot = dotted.find('.', start);
    pieces.push_back(dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces.size() != 2 && pieces.size() != 3) pieces = {dotted};

  std::string out;
  for (std::string_view part : pieces) {
    if (part.empty()) continue;
    if (!out.empty()) out.push_back('.');
    AppendQuotedPart(out, part);
  }
  return out;
}

std::string PrepareSql(const plugin_protocol::FieldValues& query_fields) {
  const std::string sql = plugin_protocol::FieldByName(query_fields, "sql");
  if (!sql.empty()) {
    std::string_view text = TrimSpace(sql);
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return std::string(text);
  }
  const std::string table = plugin_protocol::FieldByName(query_fields, "table");
  if (table.empty()) return {};
  const std::string identifier = QuoteDottedName(table);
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

}  // namespace plugin_service
