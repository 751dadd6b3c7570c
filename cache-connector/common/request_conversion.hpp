#pragma once
// From the protocol's rule records to the builder's model: a field-by-field copy that keeps
// absent join fields, join type, limit and offset absent and present empty lists present.
#include <vector>

#include "cache-connector/common/rule.hpp"
#include "tools/plugin-protocol/rule.hpp"

namespace cache_connector::common {

RuleGroup ReqRuleGroupToRuleGroup(const std::vector<plugin_protocol::Rule>& rules);
// The request records' form of the list (`rule_group` absent or null converts to no rules).
RuleGroup ReqRuleGroupToRuleGroup(const std::optional<std::vector<plugin_protocol::Rule>>& rules);
std::vector<RuleFilter> ReqRuleFilterToRuleFilter(const std::vector<plugin_protocol::RuleFilter>& filters);

// The rule group of a request body's `rule_group` value (JSON text of a list of rules), read by
// the protocol's rules: keys in any letter case, null as absent, wrong types an error.
rt::Result<RuleGroup> RuleGroupFromJson(std::string_view rule_group_json);

}  // namespace cache_connector::common
