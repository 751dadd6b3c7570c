/*
 * Declares the JSON records of a query rule. Rule holds table names, joins, subqueries, grouping,
 * columns, sorting, nested filters and paging, and each list in it is made of the smaller records
 * above it. Optional members write null when unset and plain strings write an empty string. Every
 * JsonFields fixes the key order of the output.
 */
#pragma once
// The protocol's rule group: one query per rule, with joins, filters, grouping and paging.
// Only keys and types live here; what the fields mean is the query builder's business.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/json/record.hpp"
#include "tools/json/value.hpp"

namespace plugin_protocol {

// One selected column, with its alias under the key as.
struct RuleColumn {
  std::string name;
  std::string as;
  std::string fun;  // an aggregate function name
  static constexpr std::string_view kJsonName = "RuleColumn";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &RuleColumn::name), json::Field("as", &RuleColumn::as),
                        json::Field("fun", &RuleColumn::fun));
  }
};

// One condition or group of conditions; child nests further filters with the same keys, so the
// tree may go to any depth.
struct RuleFilter {
  std::string name;
  std::string action;
  // Holds any JSON value, so the operand may be a number, string, list or object as sent.
  json::Value value;
  std::string logical;
  std::string group_uid;
  std::string table_name;
  std::optional<std::vector<RuleFilter>> child;
  static constexpr std::string_view kJsonName = "RuleFilter";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &RuleFilter::name), json::Field("action", &RuleFilter::action),
                        json::Field("value", &RuleFilter::value), json::Field("logical", &RuleFilter::logical),
                        json::Field("group_uid", &RuleFilter::group_uid),
                        json::Field("table_name", &RuleFilter::table_name), json::Field("child", &RuleFilter::child));
  }
};

struct RuleSort {
  std::string name;
  // A bare integer; no value is checked here.
  std::int64_t direction = 0;
  static constexpr std::string_view kJsonName = "RuleSort";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &RuleSort::name), json::Field("direction", &RuleSort::direction));
  }
};

struct RuleWithColumn {
  std::string name;
  std::string as;
  static constexpr std::string_view kJsonName = "RuleWithColumn";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &RuleWithColumn::name), json::Field("as", &RuleWithColumn::as));
  }
};

// An extra named source for the with list: a table or a query text under an alias, with optional
// renamed columns.
struct RuleWith {
  std::string alias;
  std::string table_name;
  std::optional<std::vector<RuleWithColumn>> columns;
  std::string query;
  static constexpr std::string_view kJsonName = "RuleWith";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("alias", &RuleWith::alias), json::Field("table_name", &RuleWith::table_name),
                        json::Field("columns", &RuleWith::columns), json::Field("query", &RuleWith::query));
  }
};

// The whole rule; limit and offset are optional, so an absent value writes null rather than 0.
struct Rule {
  std::optional<std::vector<std::string>> table_name;
  std::string from_query;
  std::string alias;
  std::optional<std::vector<std::string>> foreign_key;
  std::optional<std::vector<std::string>> join_table;
  std::optional<std::vector<std::string>> join_column;
  std::optional<std::string> join_type;
  std::optional<std::vector<RuleWith>> with;
  std::optional<std::vector<std::string>> group;
  std::optional<std::vector<RuleColumn>> column;
  std::optional<std::vector<RuleSort>> sort;
  std::optional<std::vector<RuleFilter>> filter;
  std::optional<std::vector<std::string>> select;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;

  static constexpr std::string_view kJsonName = "Rule";
  // RecordsTest.RuleKeysInOrder pins this order, so moving a Field changes the output on the wire.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("table_name", &Rule::table_name), json::Field("from_query", &Rule::from_query),
                        json::Field("alias", &Rule::alias), json::Field("foreign_key", &Rule::foreign_key),
                        json::Field("join_table", &Rule::join_table), json::Field("join_column", &Rule::join_column),
                        json::Field("join_type", &Rule::join_type), json::Field("with", &Rule::with),
                        json::Field("group", &Rule::group), json::Field("column", &Rule::column),
                        json::Field("sort", &Rule::sort), json::Field("filter", &Rule::filter),
                        json::Field("select", &Rule::select), json::Field("limit", &Rule::limit),
                        json::Field("offset", &Rule::offset));
  }
};

}  // namespace plugin_protocol
