#pragma once
// Filter trees: a rule's list of filter nodes becomes one condition, an OR-list of AND-groups,
// so AND binds tighter than OR. Inputs without a sound condition contribute nothing, except
// values that cannot be written at all (objects), which make rendering fail.
#include <optional>
#include <vector>

#include "cache-connector/common/build_options.hpp"
#include "cache-connector/common/rule.hpp"
#include "cache-connector/sql-helpers/expression.hpp"

namespace cache_connector::builder {

// The condition of a filter list; an OR-list that may be empty (and then writes nothing).
sql_helpers::Expr MakeFiltersDeep(const std::vector<common::RuleFilter>& filters, const common::BuildOptions& options);

// The condition of one node, or nothing when its action is unknown or its value unfit.
std::optional<sql_helpers::Expr> MakeFilterExpr(const common::RuleFilter& filter, const common::BuildOptions& options);

std::optional<sql_helpers::Expr> MakeInExpr(const sql_helpers::Expr& column, const json::Value& value);
std::optional<sql_helpers::Expr> MakeNinExpr(const sql_helpers::Expr& column, const json::Value& value);

struct FilteredArray {
  json::Array members;  // nulls removed; the order changes as each null takes the last member
  bool had_nulls = false;
  bool usable = true;  // false when a remaining member is not usable
};
FilteredArray FilterNull(json::Array members);

// Null is not usable; an array is usable when non-empty and every member is usable.
bool IsValidValue(const json::Value& value);

// A string holding exactly a calendar date YYYY-MM-DD that exists (2023-02-29 does not).
bool IsValueDate(const json::Value& value);

}  // namespace cache_connector::builder
