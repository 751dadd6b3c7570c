#pragma once
// A SELECT statement as a value. Statements are assembled by the query builder and written out
// by a dialect; fields are listed in the order they are written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cache-connector/sql-helpers/expression.hpp"
#include "cache-connector/sql-helpers/identifier.hpp"

namespace cache_connector::sql_helpers {

struct SelectStatement;

// A table by name.
struct TableSource {
  Identifier table;
  std::optional<Identifier> alias;
};
// SQL text supplied by the caller, written in parentheses.
struct QuerySource {
  std::string sql;
  std::optional<Identifier> alias;
};
// A statement of our own used as a source. Without an alias the dialect names it t1.
struct NestedSource {
  std::shared_ptr<const SelectStatement> statement;
  std::optional<Identifier> alias;
};
using Source = std::variant<TableSource, QuerySource, NestedSource>;

struct Join {
  std::string keyword;  // "INNER JOIN", "LEFT OUTER JOIN", ...
  Source source;
  Expr condition;  // an empty condition cannot be written
};

struct OrderTerm {
  Expr expr;
  bool ascending = true;
};

struct CommonTableExpr {
  std::string name;  // written as it stands
  std::variant<std::shared_ptr<const SelectStatement>, std::string> body;
};

struct SelectStatement {
  std::vector<CommonTableExpr> with;
  std::vector<Expr> columns;  // empty selects *
  Source from;
  std::vector<Join> joins;
  std::vector<Expr> where;  // joined by AND
  std::vector<Expr> group_by;
  std::vector<OrderTerm> order_by;
  std::optional<std::int64_t> limit;
  std::int64_t offset = 0;  // 0 writes nothing
};

}  // namespace cache_connector::sql_helpers
