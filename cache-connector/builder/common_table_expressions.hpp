#pragma once
// The WITH entries of a statement, from every rule's `With` list.
#include <vector>

#include "cache-connector/common/rule.hpp"
#include "cache-connector/sql-helpers/statement.hpp"

namespace cache_connector::builder {

// Entries with a table select from it; entries with only a query use the query text as it
// stands; entries with neither add nothing.
std::vector<sql_helpers::CommonTableExpr> MakeWith(const common::RuleGroup& rules);

// Columns of a table entry: each name and alias quoted whole; every column needs an alias.
std::vector<sql_helpers::Expr> MakeWithSelect(const std::vector<common::RuleWithColumn>& columns);

}  // namespace cache_connector::builder
