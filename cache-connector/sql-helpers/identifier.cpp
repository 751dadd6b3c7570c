/*
 * Converts between dotted text and names: splitting and joining at every dot, and placing the
 * parts of a parsed dotted name into schema, table and column by how many parts there are.
 */
#include "cache-connector/sql-helpers/identifier.hpp"

#include "tools/clickhouse-sql/quoting.hpp"

namespace cache_connector::sql_helpers {

// Each dot ends a piece, so "a..b" gives "a", "", "b" and a trailing dot adds an empty last piece;
// JoinDotted of the result gives back the same text.
std::vector<std::string> SplitDotted(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

Identifier ParseDottedName(std::string_view text) {
  const auto parts = clickhouse_sql::DottedNameParts(text);
  switch (parts.size()) {
    case 2:
      return Identifier{.schema = {}, .table = std::string(parts[0]), .column = std::string(parts[1])};
    case 3:
      return Identifier{
          .schema = std::string(parts[0]), .table = std::string(parts[1]), .column = std::string(parts[2])};
    default:
      // Any other count keeps the whole original text, not its parts, so its dots stay inside the
      // column.
      return ColumnName(text);
  }
}

Identifier ColumnName(std::string_view text) {
  return Identifier{.schema = {}, .table = {}, .column = std::string(text)};
}

std::string JoinDotted(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '.';
    out += pieces[i];
  }
  return out;
}

}  // namespace cache_connector::sql_helpers
