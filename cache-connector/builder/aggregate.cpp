/*
 * Builds aggregate statements in two layers. BuildAggregateInternal makes an inner SELECT from the
 * first rule's source, each later rule's join, every rule's output columns and grouping, and one
 * WHERE member per non-empty filter tree. BuildAggregate and BuildAggregateCount nest that query
 * as the outer statement's source, put the final columns or COUNT(*) above it, add the WITH
 * entries, and pass the result to MakeStatement. MakeStatement looks up the dialect by name and
 * keeps any error, so a failure only shows when ToSQL is called.
 */
#include "cache-connector/builder/aggregate.hpp"

#include "cache-connector/builder/column_paths.hpp"
#include "cache-connector/builder/common_table_expressions.hpp"
#include "cache-connector/builder/dialects.hpp"
#include "cache-connector/builder/filters.hpp"
#include "cache-connector/builder/joins.hpp"
#include "cache-connector/builder/ordering.hpp"

namespace cache_connector::builder {

// An error passed in takes precedence over the dialect check. An unknown dialect is reported only
// when there is no earlier error, so a statement that carries an error may also have a null
// dialect_.
Statement MakeStatement(std::string_view dialect, std::shared_ptr<const sql_helpers::SelectStatement> statement,
                        rt::Error error) {
  Statement s;
  s.dialect_ = FindDialect(dialect);
  s.statement_ = std::move(statement);
  s.error_ = std::move(error);
  if (!s.error_ && s.dialect_ == nullptr)
    s.error_ = rt::Error::New("unknown SQL dialect \"" + std::string(dialect) + "\"");
  return s;
}

// Within this file, an empty error_ means a dialect was found and a non-null statement was
// supplied, so the dereferences here depend on MakeStatement's checks.
rt::Result<std::string> Statement::ToSQL() const {
  if (error_) return rt::Fail(error_);
  return dialect_->Render(*statement_);
}

namespace {

// Applies the options in list order to a default BuildOptions and skips empty callables.
common::BuildOptions MakeOptions(std::initializer_list<common::BuildOption> options) {
  common::BuildOptions built;
  for (const auto& apply : options) {
    if (apply) apply(built);
  }
  return built;
}

// A from_query is used only when it has an alias; without one the rule falls back to its table.
// The table path is joined with dots and parsed back into a name, so ["shop","orders"] gives
// shop.orders, and the alias is attached when it is present.
sql_helpers::Source MainSource(const common::Rule& first) {
  if (!first.FromQuery.empty() && !first.Alias.empty()) {
    return sql_helpers::QuerySource{first.FromQuery, sql_helpers::ParseDottedName(first.Alias)};
  }
  std::optional<sql_helpers::Identifier> alias;
  if (!first.Alias.empty()) alias = sql_helpers::ParseDottedName(first.Alias);
  return sql_helpers::TableSource{sql_helpers::ParseDottedName(sql_helpers::JoinDotted(first.TableName)), alias};
}

rt::Error EmptyGroupError() { return rt::Error::New("cannot build an aggregate query from an empty rule group"); }

}  // namespace

// Only the first rule supplies FROM. Rules from index 1 onward add joins in order, and every rule
// adds its columns and GROUP BY entries. Filters are added in a second pass.
std::optional<sql_helpers::SelectStatement> BuildAggregateInternal(const common::RuleGroup& rules,
                                                                   const common::BuildOptions& options) {
  if (rules.empty()) return std::nullopt;
  sql_helpers::SelectStatement inner;
  inner.from = MainSource(rules.front());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) MakeJoin(inner.joins, rules[i]);
    MakeSelect(inner.columns, rules[i]);
    MakeGroup(inner.group_by, rules[i]);
  }
  // Conditions follow the joins: every rule's tree is one member of the WHERE list.
  for (const auto& rule : rules) {
    if (!rule.Filter.empty()) inner.where.push_back(MakeFiltersDeep(rule.Filter, options));
  }
  return inner;
}

// The Select lists of all rules are used together. Only when no rule has a Select do the output
// columns supply the list, with the alias preferred over the name: amount as total yields total.
std::vector<sql_helpers::Expr> FinalSelect(const common::RuleGroup& rules) {
  std::vector<sql_helpers::Expr> columns;
  for (const auto& rule : rules) {
    for (const auto& name : rule.Select) columns.push_back(sql_helpers::Ident(sql_helpers::ParseDottedName(name)));
  }
  if (!columns.empty()) return columns;
  for (const auto& rule : rules) {
    for (const auto& col : rule.Column) {
      columns.push_back(sql_helpers::Ident(sql_helpers::ParseDottedName(col.As.empty() ? col.Name : col.As)));
    }
  }
  return columns;
}

// The inner query is nested without an alias, and pagination is applied only to the outer
// statement.
Statement BuildAggregate(std::string_view dialect, const common::RuleGroup& rules,
                         std::initializer_list<common::BuildOption> options) {
  auto inner = BuildAggregateInternal(rules, MakeOptions(options));
  if (!inner) return MakeStatement(dialect, nullptr, EmptyGroupError());
  auto outer = std::make_shared<sql_helpers::SelectStatement>();
  outer->columns = FinalSelect(rules);
  outer->from =
      sql_helpers::NestedSource{std::make_shared<const sql_helpers::SelectStatement>(std::move(*inner)), std::nullopt};
  outer->with = MakeWith(rules);
  Pagination(*outer, rules);
  return MakeStatement(dialect, std::move(outer), {});
}

// With no ordering or paging, the count covers every group. The paged test below still expects 3.
Statement BuildAggregateCount(std::string_view dialect, const common::RuleGroup& rules,
                              std::initializer_list<common::BuildOption> options) {
  auto inner = BuildAggregateInternal(rules, MakeOptions(options));
  if (!inner) return MakeStatement(dialect, nullptr, EmptyGroupError());
  auto outer = std::make_shared<sql_helpers::SelectStatement>();
  outer->columns = {sql_helpers::Call("COUNT", {sql_helpers::Ident(sql_helpers::ColumnName("*"))})};
  outer->from =
      sql_helpers::NestedSource{std::make_shared<const sql_helpers::SelectStatement>(std::move(*inner)), std::nullopt};
  outer->with = MakeWith(rules);
  return MakeStatement(dialect, std::move(outer), {});
}

}  // namespace cache_connector::builder
