/*
 * Copies protocol rule records into builder Rules field by field, recursing into filter children.
 * Absent plain lists become empty vectors through OrEmpty, while the join fields, join type, limit
 * and offset keep their optional form. RuleGroupFromJson unmarshals the JSON text into protocol
 * records, returns any unmarshal error as it is, and otherwise converts the records.
 */
#include "cache-connector/common/request_conversion.hpp"

#include "tools/json/record.hpp"

namespace cache_connector::common {
namespace {

template <class T>
const std::vector<T>& OrEmpty(const std::optional<std::vector<T>>& list) {
  // A function-local static gives one empty vector for each T that lives for the whole program, so
  // the returned reference never dangles.
  static const std::vector<T> kEmpty;
  return list ? *list : kEmpty;
}

}  // namespace

// Recursion depth follows how deeply the filter tree nests.
std::vector<RuleFilter> ReqRuleFilterToRuleFilter(const std::vector<plugin_protocol::RuleFilter>& filters) {
  std::vector<RuleFilter> out;
  out.reserve(filters.size());
  for (const auto& f : filters) {
    out.push_back(RuleFilter{
        .Name = f.name,
        .TableName = f.table_name,
        .Action = f.action,
        .Value = f.value,
        .Logical = f.logical,
        .GroupUid = f.group_uid,
        .Child = ReqRuleFilterToRuleFilter(OrEmpty(f.child)),
    });
  }
  return out;
}

RuleGroup ReqRuleGroupToRuleGroup(const std::vector<plugin_protocol::Rule>& rules) {
  RuleGroup out;
  out.reserve(rules.size());
  for (const auto& r : rules) {
    // With, Column and Sort start empty and are filled below, because each of their items needs
    // its own conversion.
    Rule rule{
        .TableName = OrEmpty(r.table_name),
        .FromQuery = r.from_query,
        .With = {},
        .Alias = r.alias,
        .ForeignKey = r.foreign_key,
        .JoinTable = r.join_table,
        .JoinColumn = r.join_column,
        .JoinType = r.join_type,
        .Group = OrEmpty(r.group),
        .Column = {},
        .Sort = {},
        .Filter = ReqRuleFilterToRuleFilter(OrEmpty(r.filter)),
        .Select = OrEmpty(r.select),
        .Limit = r.limit,
        .Offset = r.offset,
    };
    for (const auto& w : OrEmpty(r.with)) {
      RuleWith with{.Alias = w.alias, .TableName = w.table_name, .Columns = {}, .Query = w.query};
      for (const auto& c : OrEmpty(w.columns)) with.Columns.push_back(RuleWithColumn{.Name = c.name, .As = c.as});
      rule.With.push_back(std::move(with));
    }
    for (const auto& c : OrEmpty(r.column)) rule.Column.push_back(RuleColumn{.Name = c.name, .As = c.as, .Fun = c.fun});
    for (const auto& s : OrEmpty(r.sort)) {
      // AggFN is left empty, so the sort lookup in ordering finds columns by plain name only.
      rule.Sort.push_back(RuleSort{.Name = s.name, .AggFN = {}, .Direction = s.direction});
    }
    out.push_back(std::move(rule));
  }
  return out;
}

RuleGroup ReqRuleGroupToRuleGroup(const std::optional<std::vector<plugin_protocol::Rule>>& rules) {
  // An absent list converts to no rules.
  return ReqRuleGroupToRuleGroup(OrEmpty(rules));
}

rt::Result<RuleGroup> RuleGroupFromJson(std::string_view rule_group_json) {
  std::vector<plugin_protocol::Rule> rules;
  if (auto s = json::Unmarshal(rule_group_json, rules); !s) return rt::Fail(s.error());
  return ReqRuleGroupToRuleGroup(rules);
}

}  // namespace cache_connector::common
