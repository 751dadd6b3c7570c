// Replays the seeds of the request-binding, rule-group and configuration fuzzers and every input
// they ever found a fault with: each must be handled without a crash, and the seeds, being
// well-formed requests or files, must be read (and, for rule groups, rendered).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/config_input.hpp"
#include "fuzz/request_binding_input.hpp"
#include "fuzz/rule_group_input.hpp"

namespace {

std::filesystem::path SourceDir() {
  const char* root = std::getenv("CONNECTOR_SOURCE_DIR");
  return root != nullptr ? root : ".";
}

template <class Fn>
void Replay(const std::string& target, Fn fn) {
  std::size_t seeds = 0;
  for (const char* kind : {"seeds", "regressions"}) {
    const auto dir = SourceDir() / "fuzz" / target / kind;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      const bool accepted = fn(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      if (std::string(kind) == "seeds") {
        EXPECT_TRUE(accepted) << "a seed is meant to be a well-formed input";
        ++seeds;
      }
    }
  }
  EXPECT_GT(seeds, 0u) << "no seeds for " << target << " under " << SourceDir();
}

TEST(FuzzStoredInputs, RequestBindingInputsAreReadOrRefusedCleanly) {
  Replay("request-binding", fuzzing::BindFuzzInput);
}

TEST(FuzzStoredInputs, RuleGroupInputsRenderOrFailCleanly) {
  Replay("rule-group", fuzzing::BuildRuleGroupFuzzInput);
}

TEST(FuzzStoredInputs, ConfigurationInputsAreReadWithinBoundsOrRefusedCleanly) {
  Replay("config", fuzzing::ReadConfigFuzzInput);
}

}  // namespace
