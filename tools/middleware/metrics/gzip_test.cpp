/*
 * Checks AcceptsGzip against a table of headers, and checks that Gzip's output is one gzip member
 * that inflates back to its input through a test-only inflater.
 */
#include "tools/middleware/metrics/gzip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace middleware::metrics {
namespace {

std::string Gunzip(const std::string& data) {
  z_stream zs{};
  // 15 + 16 makes inflate expect the gzip wrapper, so zlib-wrapped data would fail here.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out;
  char buf[4096];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Appends whatever this round produced; the loop ends at stream end or at any error, and the
    // check below tells which.
    out.append(buf, sizeof buf - zs.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

TEST(Gzip, AcceptEncodingAllowsGzipByNameOrWildcardUnlessRefused) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"gzip", true},
      {"GZIP", true},
      {"deflate, gzip;q=0.5", true},
      {"br, deflate", false},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip;q=0, *", false},
      {"*;q=0", false},
      {"identity, *;q=0.1", true},
      {"gzip; q=0.000", false},
      {"gzip;q=x", false},
  };
  for (const auto& [header, accepted] : cases) EXPECT_EQ(AcceptsGzip(header), accepted) << header;
}

TEST(Gzip, CompressesIntoOneMemberThatInflatesBack) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "http_requests_total{code=\"200\"} " + std::to_string(i) + "\n";
  auto z = Gzip(text);
  ASSERT_TRUE(z);
  // 2000 near-identical lines must shrink below a quarter of their size.
  EXPECT_LT(z->size(), text.size() / 4);
  EXPECT_EQ(static_cast<unsigned char>((*z)[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>((*z)[1]), 0x8b);
  EXPECT_EQ(Gunzip(*z), text);
  // Empty input still yields a valid member.
  auto empty = Gzip("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(Gunzip(*empty), "");
}

}  // namespace
}  // namespace middleware::metrics
