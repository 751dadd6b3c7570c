#pragma once
// The join clause of a rule after the first.
#include <vector>

#include "cache-connector/common/rule.hpp"
#include "cache-connector/sql-helpers/statement.hpp"

namespace cache_connector::builder {

// Appends the rule's join. A rule whose join fields are not all present, or whose key lists
// differ in length, joins nothing. Present but empty key lists give a join without condition,
// which cannot be rendered.
void MakeJoin(std::vector<sql_helpers::Join>& joins, const common::Rule& rule);

}  // namespace cache_connector::builder
