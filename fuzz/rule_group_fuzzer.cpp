// libFuzzer entry point over the aggregate builder, from rule-group JSON to SQL text.
#include "fuzz/rule_group_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::BuildRuleGroupFuzzInput(data, size);
  return 0;
}
