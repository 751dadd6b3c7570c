// Replays the seeds of the block decoder, request-binding, rule-group and configuration fuzzers
// and every input they ever found a fault with: each must be handled without a crash (the
// sanitizers of the debug build catch the rest), and the seeds, being real server answers,
// well-formed requests or files, must be read (and, for rule groups, rendered).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/config_input.hpp"
#include "fuzz/decode_input.hpp"
#include "fuzz/request_binding_input.hpp"
#include "fuzz/rule_group_input.hpp"

namespace {

std::filesystem::path SourceDir() {
  const char* root = std::getenv("CONNECTOR_SOURCE_DIR");
  return root != nullptr ? root : ".";
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <class Fn>
void Replay(const std::string& target, Fn fn) {
  std::size_t seeds = 0;
  for (const char* kind : {"seeds", "regressions"}) {
    const auto dir = SourceDir() / "fuzz" / target / kind;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string bytes = FileBytes(entry.path());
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

// The block decoder keeps its seeds in corpus/ and its faults in regressions/, and a seed may be a
// type name alone, which decodes no block: only the seeds together must decode blocks.
TEST(FuzzStoredInputs, BlockDecoderInputsDecodeOrFailCleanly) {
  std::size_t files = 0;
  int decoded_blocks = 0;
  for (const char* dir : {"corpus", "regressions"}) {
    const auto path = SourceDir() / "fuzz" / dir;
    if (!std::filesystem::exists(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      const std::string bytes = FileBytes(entry.path());
      SCOPED_TRACE(entry.path().string());
      decoded_blocks += fuzzing::DecodeFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++files;
    }
  }
  ASSERT_GT(files, 0u) << "no stored fuzz inputs under " << SourceDir();
  // The seeds are real server answers: they must decode, not merely fail safely.
  EXPECT_GT(decoded_blocks, 0);
}

TEST(FuzzStoredInputs, RequestBindingInputsAreReadOrRefusedCleanly) {
  Replay("request-binding", fuzzing::BindFuzzInput);
}

TEST(FuzzStoredInputs, RuleGroupInputsRenderOrFailCleanly) { Replay("rule-group", fuzzing::BuildRuleGroupFuzzInput); }

TEST(FuzzStoredInputs, ConfigurationInputsAreReadWithinBoundsOrRefusedCleanly) {
  Replay("config", fuzzing::ReadConfigFuzzInput);
}

}  // namespace
