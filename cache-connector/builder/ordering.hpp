#pragma once
// ORDER BY, LIMIT and OFFSET of the final statement, gathered from every rule.
#include <vector>

#include "cache-connector/common/rule.hpp"
#include "cache-connector/sql-helpers/statement.hpp"

namespace cache_connector::builder {

// The ordering terms of one rule: a sort key that names an output column with an alias sorts
// by the alias, any other key sorts by the key itself.
std::vector<sql_helpers::OrderTerm> Sort(const common::Rule& rule);

// Ordering of every rule in turn; the limit and offset of the last rule that has one. A limit
// of 0 means none.
void Pagination(sql_helpers::SelectStatement& statement, const common::RuleGroup& rules);

}  // namespace cache_connector::builder
