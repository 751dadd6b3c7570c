/*
 * Turns the names in one rule into quoted identifiers and SELECT or GROUP BY expressions, appended
 * to lists the caller owns. GetPath chooses how qualifier and column combine. A dotted column
 * stays whole under at most a schema and a table. A plain column is joined to the qualifier and
 * parsed as one dotted name.
 */
#include "cache-connector/builder/column_paths.hpp"

#include <string>

namespace cache_connector::builder {

// With qualifier a.b.c and column items.price, this gives schema a, table b and column
// items.price. A one-piece qualifier becomes the table, with no schema.
sql_helpers::Identifier HandleQualifiedColumnName(std::string_view qualifier, std::string_view column) {
  auto pieces = sql_helpers::SplitDotted(qualifier);
  if (pieces.size() == 1)
    return sql_helpers::Identifier{.schema = {}, .table = std::move(pieces[0]), .column = std::string(column)};
  // Anything past schema.table cannot be placed and is dropped.
  return sql_helpers::Identifier{
      .schema = std::move(pieces[0]), .table = std::move(pieces[1]), .column = std::string(column)};
}

sql_helpers::Identifier GetPath(std::string_view qualifier, std::string_view column) {
  // A dot in the column means the column must stay one name, so it is not parsed together with the
  // qualifier.
  if (column.find('.') != std::string_view::npos) return HandleQualifiedColumnName(qualifier, column);
  std::string text(qualifier);
  text += '.';
  text += column;
  return sql_helpers::ParseDottedName(text);
}

sql_helpers::Expr MedianFunc(std::string_view column) {
  return sql_helpers::Template("median(?)", {sql_helpers::Ident(sql_helpers::ParseDottedName(column))});
}

sql_helpers::Expr MakeFuncExpr(std::string_view column, std::string_view fun, const sql_helpers::Identifier& path) {
  if (fun.empty() || fun == "GROUP") return sql_helpers::Ident(path);
  // MEDIAN receives the column alone, not path, so it is written unqualified even when the rule
  // has an alias.
  if (fun == "MEDIAN") return MedianFunc(column);
  if (fun == "COUNT_DISTINCT")
    return sql_helpers::Call("COUNT", {sql_helpers::Template("DISTINCT ?", {sql_helpers::Ident(path)})});
  return sql_helpers::Call(std::string(fun), {sql_helpers::Ident(path)});
}

sql_helpers::Expr MakeAlias(sql_helpers::Expr expr, std::string_view alias) {
  return sql_helpers::As(std::move(expr), sql_helpers::ParseDottedName(alias));
}

void MakeSelect(std::vector<sql_helpers::Expr>& select, const common::Rule& rule) {
  // An alias, when set, replaces the table path as qualifier for the rule's columns.
  const std::string qualifier = rule.Alias.empty() ? sql_helpers::JoinDotted(rule.TableName) : rule.Alias;
  for (const auto& col : rule.Column) {
    sql_helpers::Expr expr = MakeFuncExpr(col.Name, col.Fun, GetPath(qualifier, col.Name));
    if (!col.As.empty()) expr = MakeAlias(std::move(expr), col.As);
    select.push_back(std::move(expr));
  }
}

// Always qualifies by the table path, never the alias.
void MakeGroup(std::vector<sql_helpers::Expr>& group_by, const common::Rule& rule) {
  const std::string table = sql_helpers::JoinDotted(rule.TableName);
  for (const auto& g : rule.Group) group_by.push_back(sql_helpers::Ident(GetPath(table, g)));
}

}  // namespace cache_connector::builder
