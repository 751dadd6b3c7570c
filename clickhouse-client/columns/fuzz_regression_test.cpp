// Replays the fuzzer's seed corpus and every input it ever found a fault with; each must decode
// or fail cleanly (the sanitizers of the debug build catch the rest).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/decode_input.hpp"

namespace {

TEST(FuzzRegressions, StoredInputsDecodeOrFailCleanly) {
  const char* root = std::getenv("CONNECTOR_SOURCE_DIR");
  const std::filesystem::path base = root != nullptr ? root : CONNECTOR_SOURCE_DIR_FALLBACK;
  std::size_t files = 0;
  int decoded_blocks = 0;
  for (const char* dir : {"fuzz/corpus", "fuzz/regressions"}) {
    if (!std::filesystem::exists(base / dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(base / dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      decoded_blocks += fuzzing::DecodeFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++files;
    }
  }
  ASSERT_GT(files, 0u) << "no stored fuzz inputs under " << base;
  // The seeds are real server answers: they must decode, not merely fail safely.
  EXPECT_GT(decoded_blocks, 0);
}

}  // namespace
