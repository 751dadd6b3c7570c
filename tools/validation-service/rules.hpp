#pragma once
// The rule language of `binding` tags: comma-separated rules, each "name" or "name=param".
// Standard rules keep their usual meaning (required, omitempty, gt, gte, lt, lte, min, max,
// len, eq, ne, oneof); the system adds username-custom, password-custom,
// excluded_unless-custom, not_only_spaces-custom and json_not_nil-custom.
//
// A rule text that names an unknown rule or carries an unusable parameter is a defect of the
// record's declaration, not of the input: it throws std::logic_error, which the recovery
// middleware answers with 500.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/validation-service/probe.hpp"

namespace validation_service {

struct RuleFailure {
  std::string tag;
  std::string param;
};

// Finds a sibling field of the record being checked by its declared name.
using SiblingLookup = std::function<std::optional<Probe>(std::string_view name)>;

struct RuleCheck {
  std::optional<RuleFailure> failure;
  // Rules after "dive", to apply to each element; empty when the text has no dive.
  std::string_view element_rules;
  bool dive = false;
};

// Checks `value` against `rules` up to a "dive"; reports the first rule that fails.
RuleCheck CheckRules(const Probe& value, std::string_view rules, std::string_view field_name,
                     const SiblingLookup& siblings);

}  // namespace validation_service
