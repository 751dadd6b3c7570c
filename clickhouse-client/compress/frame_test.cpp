/*
 * Round-trips LZ4 frames through DecompressingSource and checks that corrupted, oversized and
 * truncated frames are refused with the matching error.
 */
#include "clickhouse-client/compress/frame.hpp"

#include <gtest/gtest.h>

#include <string>

#include "clickhouse-client/wire/byte_source.hpp"
#include "clickhouse-client/wire/reader.hpp"

namespace clickhouse_client::compress {
namespace {

std::string Sample(std::size_t n) {
  std::string s(n, '\0');
  // Only values 0 to 6 occur, so the data compresses.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * i) % 251 % 7);
  return s;
}

rt::Result<std::string> ReadBack(const std::string& frames, std::size_t n, std::size_t chunk) {
  auto mem = wire::MemorySource::View(frames, chunk);
  wire::Reader raw(mem);
  DecompressingSource plain(raw);
  wire::Reader reader(plain, 4096);
  std::string out(n, '\0');
  if (auto st = reader.ReadExact(out.data(), n); !st) return rt::Fail(st.error());
  return out;
}

TEST(CompressedFrames, RoundTripAcrossFrameBoundariesAndChunkings) {
  // The last size is 17 bytes over one frame's input, so reading crosses into a second frame.
  for (std::size_t n : {1u, 1000u, (1u << 20) + 17}) {
    const std::string data = Sample(n);
    std::string frames;
    AppendLz4Frames(frames, data);
    for (std::size_t chunk : {0u, 7u}) {
      auto back = ReadBack(frames, n, chunk);
      ASSERT_TRUE(back) << back.error().Message();
      EXPECT_EQ(*back, data) << "n=" << n;
    }
  }
}

TEST(CompressedFrames, RejectsCorruptionAndAbsurdSizes) {
  std::string frames;
  AppendLz4Frames(frames, Sample(5000));

  std::string flipped = frames;
  // Byte 40 lies in the LZ4 payload, past the 16-byte checksum and 9-byte header, so only the
  // checksum can notice the change.
  flipped[40] ^= 0x20;
  auto corrupt = ReadBack(flipped, 5000, 0);
  ASSERT_FALSE(corrupt);
  EXPECT_NE(corrupt.error().Message().find("checksum"), std::string::npos) << corrupt.error().Message();

  std::string huge = frames;
  huge[kChecksumSize + 1] = '\xff';
  huge[kChecksumSize + 4] = '\x7f';  // frame size near 2 GiB
  auto absurd = ReadBack(huge, 5000, 0);
  ASSERT_FALSE(absurd);
  EXPECT_NE(absurd.error().Message().find("implausible"), std::string::npos) << absurd.error().Message();

  // Cutting the last 3 bytes makes the final read run out of input.
  auto truncated = ReadBack(frames.substr(0, frames.size() - 3), 5000, 0);
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().Is(wire::UnexpectedEnd())) << truncated.error().Message();
}

}  // namespace
}  // namespace clickhouse_client::compress
