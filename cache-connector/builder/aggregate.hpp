#pragma once
// Aggregate queries from rule groups. Building never fails: a rule group that has no sound
// statement yields one whose ToSQL() reports why, so callers decide when rendering happens.
//
//   auto rules = common::ReqRuleGroupToRuleGroup(request.rule_group);
//   auto statement = builder::BuildAggregate("clickhouse", rules);
//   rt::Result<std::string> sql = statement.ToSQL();  // the error says which clause failed
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "cache-connector/common/build_options.hpp"
#include "cache-connector/common/rule.hpp"
#include "cache-connector/sql-helpers/dialect.hpp"
#include "cache-connector/sql-helpers/statement.hpp"
#include "tools/runtime/error.hpp"

namespace cache_connector::builder {

class Statement {
 public:
  // One line of SQL with every value inline, or the reason the statement cannot be written.
  rt::Result<std::string> ToSQL() const;

 private:
  friend Statement MakeStatement(std::string_view, std::shared_ptr<const sql_helpers::SelectStatement>, rt::Error);
  const sql_helpers::Dialect* dialect_ = nullptr;
  std::shared_ptr<const sql_helpers::SelectStatement> statement_;
  rt::Error error_;
};

// The aggregated rows: the inner query (sources, joins, filters, output columns, grouping)
// aliased t1, under the final column list, ordering, paging and WITH entries.
Statement BuildAggregate(std::string_view dialect, const common::RuleGroup& rules,
                         std::initializer_list<common::BuildOption> options = {});

// The number of rows the aggregate query returns (groups, when it groups); ordering and paging
// are ignored.
Statement BuildAggregateCount(std::string_view dialect, const common::RuleGroup& rules,
                              std::initializer_list<common::BuildOption> options = {});

// The inner query; nullopt for an empty rule group.
std::optional<sql_helpers::SelectStatement> BuildAggregateInternal(const common::RuleGroup& rules,
                                                                   const common::BuildOptions& options);

// The final column list: every rule's `Select`, or else every output column's alias or name.
std::vector<sql_helpers::Expr> FinalSelect(const common::RuleGroup& rules);

}  // namespace cache_connector::builder
