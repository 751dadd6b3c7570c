/*
 * Checks CityHash128 against checksums taken from real compressed frames, and checks that flipping
 * sampled input bits changes the hash.
 */
#include "clickhouse-client/compress/city_hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clickhouse_client::compress {
namespace {

// Reads two hex digits per byte; an odd trailing digit is dropped.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Frames written by the ClickHouse 18.16 test server (HTTP, compress=1), with the checksum the
// server put in front of each. The lengths cover every branch of the hash: below 16 bytes,
// 16 to 127, and 128 and more with and without a tail.
struct Known {
  std::size_t length;
  std::string_view hex;
  std::uint64_t low;
  std::uint64_t high;
};
// Each hex string is a frame from its method byte on, the part its checksum covers. Inside
// CityHash128, 11 and 14 bytes take the 8-to-15 path and 16 leaves an empty remainder. Lengths 41
// to 141 leave 25 to 125 bytes for CityMurmur. 271 leaves 255: one 128-byte pass and a 127-byte
// tail.
const Known kServerFrames[] = {
    {11, "820b0000000100000010f2", 0xcfda32050b7922beULL, 0x0cc468d0c479858aULL},
    {14, "820e0000000400000040f21c4166", 0x4894aa562bedb74eULL, 0x365bc301d5ed7c9dULL},
    {16, "82100000000600000060f21c41668bb0", 0xe394ac57a4452d4dULL, 0x7c12423b52fb7853ULL},
    {41, "82290000001e000000f00ff21c41668bb0d5fa24496e93b8dd072c51769bc0e50f34597ea3c8ed173c", 0x51a33b43d5e12b19ULL,
     0x455efb87a43ed30aULL},
    {111,
     "826f00000064000000f055f21c41668bb0d5fa24496e93b8dd072c51769bc0e50f34597ea3c8ed173c6186abd0f51f44698eb3d8"
     "02274c7196bbe00a2f54799ec3e812375c81a6cbf01a3f6489aed3f822476c91b6db052a4f7499bee30d32577ca1c6eb153a5f84"
     "a9cef31d42678c",
     0x9bce426abe55a602ULL, 0x2a0d0c4dffceebdeULL},
    {141,
     "828d00000082000000f073f21c41668bb0d5fa24496e93b8dd072c51769bc0e50f34597ea3c8ed173c6186abd0f51f44698eb3d8"
     "02274c7196bbe00a2f54799ec3e812375c81a6cbf01a3f6489aed3f822476c91b6db052a4f7499bee30d32577ca1c6eb153a5f84"
     "a9cef31d42678cb1d600254a6f94b9de082d52779cc1e610355a7fa4c9ee183d6287acd1f6",
     0x0bb663750bf07e17ULL, 0x889200fdab801c17ULL},
    {271,
     "820f0100002c010000ffecf21c41668bb0d5fa24496e93b8dd072c51769bc0e50f34597ea3c8ed173c6186abd0f51f44698eb3d8"
     "02274c7196bbe00a2f54799ec3e812375c81a6cbf01a3f6489aed3f822476c91b6db052a4f7499bee30d32577ca1c6eb153a5f84"
     "a9cef31d42678cb1d600254a6f94b9de082d52779cc1e610355a7fa4c9ee183d6287acd1f620456a8fb4d903284d7297bce10b30"
     "557a9fc4e913385d82a7ccf11b40658aafd4f923486d92b7dc062b50759abfe40e33587da2c7ec163b6085aacff41e43688db2d7"
     "01264b7095badf092e53789dc2e711365b80a5caef193e6388add2f721466b90b5da04294e7398bde20c31567ba0c5ea14395e83"
     "a8cdfb0019507196bbe00a",
     0x09a0f71667c0ffdcULL, 0x13058541667e0cd6ULL},
};

TEST(CityHash128, MatchesTheChecksumsTheServerWrites) {
  for (const auto& k : kServerFrames) {
    const std::string bytes = FromHex(k.hex);
    // Guards the table itself: a mistyped hex string fails here rather than as a hash mismatch.
    ASSERT_EQ(bytes.size(), k.length);
    const Hash128 h = CityHash128(bytes.data(), bytes.size());
    EXPECT_EQ(h.low, k.low) << "length " << k.length;
    EXPECT_EQ(h.high, k.high) << "length " << k.length;
  }
}

TEST(CityHash128, DependsOnEveryByte) {
  // Bytes are i * 13 modulo 256; since 13 is odd and below 256, neighbouring bytes always differ.
  std::string data(300, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  for (std::size_t len : {0u, 5u, 9u, 17u, 127u, 128u, 200u, 300u}) {
    const Hash128 base = CityHash128(data.data(), len);
    // Flips the low bit of every seventh byte; length 0 only computes base. 200 and 300 reach the
    // 128-byte rounds, while 128 still ends in CityMurmur once the 16-byte seed is taken.
    for (std::size_t i = 0; i < len; i += 7) {
      std::string changed = data.substr(0, len);
      changed[i] ^= 1;
      EXPECT_NE(CityHash128(changed.data(), len), base) << "len " << len << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace clickhouse_client::compress
