#include "cache-connector/builder/column_paths.hpp"

#include <string>

namespace cache_connector::builder {

sql::Identifier handleQualifiedColumnName(std::string_view qualifier, std::string_view column) {
  auto pieces = sql::SplitDotted(qualifier);
  if (pieces.size() == 1) return sql::Identifier{.schema = {}, .table = std::move(pieces[0]), .column = std::string(column)};
  // Anything past schema.table cannot be placed and is dropped.
  return sql::Identifier{.schema = std::move(pieces[0]), .table = std::move(pieces[1]), .column = std::string(column)};
}

sql::Identifier getPath(std::string_view qualifier, std::string_view column) {
  if (column.find('.') != std::string_view::npos) return handleQualifiedColumnName(qualifier, column);
  std::string text(qualifier);
  text += '.';
  text += column;
  return sql::ParseDottedName(text);
}

sql::Expr medianFunc(std::string_view column) {
  return sql::Template("median(?)", {sql::Ident(sql::ParseDottedName(column))});
}

sql::Expr makeFuncExpr(std::string_view column, std::string_view fun, const sql::Identifier& path) {
  if (fun.empty() || fun == "GROUP") return sql::Ident(path);
  if (fun == "MEDIAN") return medianFunc(column);
  if (fun == "COUNT_DISTINCT") return sql::Call("COUNT", {sql::Template("DISTINCT ?", {sql::Ident(path)})});
  return sql::Call(std::string(fun), {sql::Ident(path)});
}

sql::Expr makeAlias(sql::Expr expr, std::string_view alias) {
  return sql::As(std::move(expr), sql::ParseDottedName(alias));
}

void makeSelect(std::vector<sql::Expr>& select, const common::Rule& rule) {
  const std::string qualifier = rule.Alias.empty() ? sql::JoinDotted(rule.TableName) : rule.Alias;
  for (const auto& col : rule.Column) {
    sql::Expr expr = makeFuncExpr(col.Name, col.Fun, getPath(qualifier, col.Name));
    if (!col.As.empty()) expr = makeAlias(std::move(expr), col.As);
    select.push_back(std::move(expr));
  }
}

void makeGroup(std::vector<sql::Expr>& group_by, const common::Rule& rule) {
  const std::string table = sql::JoinDotted(rule.TableName);
  for (const auto& g : rule.Group) group_by.push_back(sql::Ident(getPath(table, g)));
}

}  // namespace cache_connector::builder
