#pragma once
// What one rule-group fuzz input exercises, shared by the libFuzzer target and the unit test
// that replays stored inputs: arbitrary JSON as a rule group is read, built into the row and
// count statements and rendered. Rendering decides the errors, so every statement is rendered.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cache-connector/builder/aggregate.hpp"
#include "cache-connector/common/request_conversion.hpp"

namespace fuzzing {

// True when the input was a rule group and its row statement rendered to SQL.
inline bool BuildRuleGroupFuzzInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rules = cache_connector::common::RuleGroupFromJson(text);
  if (!rules) return false;
  namespace builder = cache_connector::builder;
  const bool rendered = builder::BuildAggregate("clickhouse", *rules).ToSQL().has_value();
  (void)builder::BuildAggregateCount("clickhouse", *rules).ToSQL();
  return rendered;
}

}  // namespace fuzzing
