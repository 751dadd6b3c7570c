#pragma once
// The query builder's own rule model. A rule group is an ordered list of rules: the first
// names the main source, every later one a source joined to what comes before it.
//
// Optional fields tell "absent" from "present": a join happens only when all join fields are
// present, even if empty, and a present limit or offset of 0 is still present. For the plain
// lists absent and empty mean the same.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/json/value.hpp"

namespace cache_connector::common {

// 1 sorts ascending; every other value sorts descending.
using OrderDirection = std::int64_t;
inline constexpr OrderDirection kOrderAscending = 1;

struct RuleColumn {
  std::string Name;  // may itself contain dots
  std::string As;    // empty: no output alias
  std::string Fun;   // aggregate function name, "GROUP", or empty
};

struct RuleSort {
  std::string Name;   // column name or output alias
  std::string AggFN;  // tells apart two output columns of the same name; empty from requests
  OrderDirection Direction = 0;
};

struct RuleWithColumn {
  std::string Name;  // taken whole, dots included
  std::string As;
};

// One common table expression.
struct RuleWith {
  std::string Alias;                    // written as it stands
  std::string TableName;                // dotted path; when set, the expression selects from this table
  std::vector<RuleWithColumn> Columns;  // empty: all columns
  std::string Query;                    // SQL text, used when TableName is empty
};

// One node of a filter tree.
struct RuleFilter {
  std::string Name;
  std::string TableName;  // qualifier of the column, may be dotted; empty: unqualified
  std::string Action;
  // Operand as decoded from JSON: null, boolean, number (a double), string, array or object.
  json::Value Value;
  std::string Logical;  // "or" (any case) starts a new AND-group after this node
  std::string GroupUid;
  std::vector<RuleFilter> Child;  // non-empty: a parenthesised group of these nodes
};

struct Rule {
  std::vector<std::string> TableName;  // path parts, joined with "."
  std::string FromQuery;               // sub-query used instead of the table
  std::vector<RuleWith> With;
  std::string Alias;
  std::optional<std::vector<std::string>> ForeignKey;
  std::optional<std::vector<std::string>> JoinTable;
  std::optional<std::vector<std::string>> JoinColumn;
  std::optional<std::string> JoinType;
  std::vector<std::string> Group;
  std::vector<RuleColumn> Column;
  std::vector<RuleSort> Sort;
  std::vector<RuleFilter> Filter;
  std::vector<std::string> Select;
  std::optional<std::int64_t> Limit;
  std::optional<std::int64_t> Offset;
};

using RuleGroup = std::vector<Rule>;

}  // namespace cache_connector::common
