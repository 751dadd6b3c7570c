#pragma once
// Output columns and grouping columns of a rule: how a column name is qualified into a path and
// wrapped in its aggregate function.
#include <string_view>
#include <vector>

#include "cache-connector/common/rule.hpp"
#include "cache-connector/sql-helpers/expression.hpp"

namespace cache_connector::builder {

// The path of `column` under `qualifier` (a table, "schema.table", or empty).
sql_helpers::Identifier GetPath(std::string_view qualifier, std::string_view column);
// For a column name that itself contains dots: the name stays one part.
sql_helpers::Identifier HandleQualifiedColumnName(std::string_view qualifier, std::string_view column);

sql_helpers::Expr MakeFuncExpr(std::string_view column, std::string_view fun, const sql_helpers::Identifier& path);
sql_helpers::Expr MedianFunc(std::string_view column);
sql_helpers::Expr MakeAlias(sql_helpers::Expr expr, std::string_view alias);

// Appends the rule's output columns, qualified by its alias or else its table path.
void MakeSelect(std::vector<sql_helpers::Expr>& select, const common::Rule& rule);
// Appends the rule's grouping columns, always qualified by the table path.
void MakeGroup(std::vector<sql_helpers::Expr>& group_by, const common::Rule& rule);

}  // namespace cache_connector::builder
