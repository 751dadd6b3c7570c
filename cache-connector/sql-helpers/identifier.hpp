#pragma once
// A possibly qualified SQL name: schema, table and column. Any part may be empty; empty parts
// are left out when the name is written, and a name whose parts are all empty cannot be written.
#include <string>
#include <string_view>
#include <vector>

namespace cache_connector::sql_helpers {

struct Identifier {
  std::string schema;
  std::string table;
  std::string column;

  bool HasName() const { return !schema.empty() || !table.empty() || !column.empty(); }
  friend bool operator==(const Identifier&, const Identifier&) = default;
};

// Splits dotted text into a name by the dotted-name rule of ClickHouse SQL text: two pieces are
// table and column, three are schema, table and column; one piece, or four and more, stay
// whole as the column, dots included.
Identifier ParseDottedName(std::string_view text);

// The column alone, taken whole, dots included.
Identifier ColumnName(std::string_view text);

// Joins the pieces with ".", as rule paths are written in requests (["db", "sales"]).
std::string JoinDotted(const std::vector<std::string>& pieces);

// Splits at every "."; "" gives one empty piece.
std::vector<std::string> SplitDotted(std::string_view text);

}  // namespace cache_connector::sql_helpers
