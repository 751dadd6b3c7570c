/*
 * Turns the `With` lists of a rule group into common table expressions, in rule order and then
 * entry order. An entry that names a table becomes a nested select of its renamed columns from
 * that table. An entry with only query text keeps that text as its body.
 */
#include "cache-connector/builder/common_table_expressions.hpp"

#include <memory>

namespace cache_connector::builder {

std::vector<sql_helpers::Expr> MakeWithSelect(const std::vector<common::RuleWithColumn>& columns) {
  std::vector<sql_helpers::Expr> select;
  for (const auto& c : columns)
    select.push_back(
        sql_helpers::As(sql_helpers::Ident(sql_helpers::ColumnName(c.Name)), sql_helpers::ColumnName(c.As)));
  return select;
}

std::vector<sql_helpers::CommonTableExpr> MakeWith(const common::RuleGroup& rules) {
  std::vector<sql_helpers::CommonTableExpr> entries;
  for (const auto& rule : rules) {
    for (const auto& w : rule.With) {
      // When an entry has both a table name and a query, only the table is used; the query is read
      // only when `TableName` is empty.
      if (!w.TableName.empty()) {
        auto body = std::make_shared<sql_helpers::SelectStatement>();
        body->columns = MakeWithSelect(w.Columns);
        body->from = sql_helpers::TableSource{sql_helpers::ParseDottedName(w.TableName), std::nullopt};
        // The body is held as a shared pointer to const, which is the form the dialect reads back
        // with `std::get` when it writes the WITH clause.
        entries.push_back(sql_helpers::CommonTableExpr{
            w.Alias, std::shared_ptr<const sql_helpers::SelectStatement>(std::move(body))});
      } else if (!w.Query.empty()) {
        entries.push_back(sql_helpers::CommonTableExpr{w.Alias, w.Query});
      }
    }
  }
  return entries;
}

}  // namespace cache_connector::builder
