#include "cache-connector/builder/common_table_expressions.hpp"

#include <memory>

namespace cache_connector::builder {

std::vector<sql::Expr> makeWithSelect(const std::vector<common::RuleWithColumn>& columns) {
  std::vector<sql::Expr> select;
  for (const auto& c : columns) select.push_back(sql::As(sql::Ident(sql::ColumnName(c.Name)), sql::ColumnName(c.As)));
  return select;
}

std::vector<sql::CommonTableExpr> makeWith(const common::RuleGroup& rules) {
  std::vector<sql::CommonTableExpr> entries;
  for (const auto& rule : rules) {
    for (const auto& w : rule.With) {
      if (!w.TableName.empty()) {
        auto body = std::make_shared<sql::SelectStatement>();
        body->columns = makeWithSelect(w.Columns);
        body->from = sql::TableSource{sql::ParseDottedName(w.TableName), std::nullopt};
        entries.push_back(sql::CommonTableExpr{w.Alias, std::shared_ptr<const sql::SelectStatement>(std::move(body))});
      } else if (!w.Query.empty()) {
        entries.push_back(sql::CommonTableExpr{w.Alias, w.Query});
      }
    }
  }
  return entries;
}

}  // namespace cache_connector::builder
