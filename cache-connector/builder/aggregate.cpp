#include "cache-connector/builder/aggregate.hpp"

#include "cache-connector/builder/column_paths.hpp"
#include "cache-connector/builder/common_table_expressions.hpp"
#include "cache-connector/builder/dialects.hpp"
#include "cache-connector/builder/filters.hpp"
#include "cache-connector/builder/joins.hpp"
#include "cache-connector/builder/ordering.hpp"

namespace cache_connector::builder {

Statement MakeStatement(std::string_view dialect, std::shared_ptr<const sql::SelectStatement> statement,
                        rt::Error error) {
  Statement s;
  s.dialect_ = FindDialect(dialect);
  s.statement_ = std::move(statement);
  s.error_ = std::move(error);
  if (!s.error_ && s.dialect_ == nullptr) s.error_ = rt::Error::New("unknown SQL dialect \"" + std::string(dialect) + "\"");
  return s;
}

rt::Result<std::string> Statement::ToSQL() const {
  if (error_) return rt::Fail(error_);
  return dialect_->Render(*statement_);
}

namespace {

common::BuildOptions MakeOptions(std::initializer_list<common::BuildOption> options) {
  common::BuildOptions built;
  for (const auto& apply : options) {
    if (apply) apply(built);
  }
  return built;
}

sql::Source MainSource(const common::Rule& first) {
  if (!first.FromQuery.empty() && !first.Alias.empty()) {
    return sql::QuerySource{first.FromQuery, sql::ParseDottedName(first.Alias)};
  }
  std::optional<sql::Identifier> alias;
  if (!first.Alias.empty()) alias = sql::ParseDottedName(first.Alias);
  return sql::TableSource{sql::ParseDottedName(sql::JoinDotted(first.TableName)), alias};
}

rt::Error EmptyGroupError() { return rt::Error::New("cannot build an aggregate query from an empty rule group"); }

}  // namespace

std::optional<sql::SelectStatement> buildAggregateInternal(const common::RuleGroup& rules,
                                                           const common::BuildOptions& options) {
  if (rules.empty()) return std::nullopt;
  sql::SelectStatement inner;
  inner.from = MainSource(rules.front());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) makeJoin(inner.joins, rules[i]);
    makeSelect(inner.columns, rules[i]);
    makeGroup(inner.group_by, rules[i]);
  }
  // Conditions follow the joins: every rule's tree is one member of the WHERE list.
  for (const auto& rule : rules) {
    if (!rule.Filter.empty()) inner.where.push_back(makeFiltersDeep(rule.Filter, options));
  }
  return inner;
}

std::vector<sql::Expr> finalSelect(const common::RuleGroup& rules) {
  std::vector<sql::Expr> columns;
  for (const auto& rule : rules) {
    for (const auto& name : rule.Select) columns.push_back(sql::Ident(sql::ParseDottedName(name)));
  }
  if (!columns.empty()) return columns;
  for (const auto& rule : rules) {
    for (const auto& col : rule.Column) {
      columns.push_back(sql::Ident(sql::ParseDottedName(col.As.empty() ? col.Name : col.As)));
    }
  }
  return columns;
}

Statement BuildAggregate(std::string_view dialect, const common::RuleGroup& rules,
                         std::initializer_list<common::BuildOption> options) {
  auto inner = buildAggregateInternal(rules, MakeOptions(options));
  if (!inner) return MakeStatement(dialect, nullptr, EmptyGroupError());
  auto outer = std::make_shared<sql::SelectStatement>();
  outer->columns = finalSelect(rules);
  outer->from = sql::NestedSource{std::make_shared<const sql::SelectStatement>(std::move(*inner)), std::nullopt};
  outer->with = makeWith(rules);
  pagination(*outer, rules);
  return MakeStatement(dialect, std::move(outer), {});
}

Statement BuildAggregateCount(std::string_view dialect, const common::RuleGroup& rules,
                              std::initializer_list<common::BuildOption> options) {
  auto inner = buildAggregateInternal(rules, MakeOptions(options));
  if (!inner) return MakeStatement(dialect, nullptr, EmptyGroupError());
  auto outer = std::make_shared<sql::SelectStatement>();
  outer->columns = {sql::Call("COUNT", {sql::Ident(sql::ColumnName("*"))})};
  outer->from = sql::NestedSource{std::make_shared<const sql::SelectStatement>(std::move(*inner)), std::nullopt};
  outer->with = makeWith(rules);
  return MakeStatement(dialect, std::move(outer), {});
}

}  // namespace cache_connector::builder
