// Row objects of the types the test server is too old to send (its own types are covered by the
// load-data golden test over the route), from blocks built byte by byte, against a committed
// golden file: one row object per line. GOLDEN_UPDATE=1 rewrites the file from the current
// output instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "clickhouse-client/columns/block_test_support.hpp"
#include "internal/database-clickhouse/row-encoding/row_encoder.hpp"

namespace database_clickhouse::row_encoding {
namespace {

using clickhouse_client::columns::testing::BlockBytes;
using clickhouse_client::columns::testing::DecodeBlock;

// Every column's data holds exactly this many values. It is also the block's row count, the loop
// bound, and, halved to 2, the point where the runs below are split.
constexpr std::uint64_t kRows = 4;

// One column of the block: name and type go into its header and data is appended after them
// unchanged, so data must already follow the type's layout.
struct GoldenColumn {
  std::string name;
  std::string type;
  std::string data;  // kRows values in the Native layout
};

// BlockBytes(0, 0) starts with a zero column count and a zero row count of one byte each, so
// dropping two bytes leaves only what the chained calls added.
std::string Data(const BlockBytes& b) { return b.bytes().substr(2); }  // drop the two counts

// A Nullable column's null map, one byte per row with 1 for null. The nested values that follow
// still need a value for every row, null rows included.
std::string Nulls(std::initializer_list<std::uint8_t> flags) {
  return Data(BlockBytes(0, 0).Fixed<std::uint8_t>(flags));
}

std::vector<GoldenColumn> Columns() {
  // All 64 bits set, used as whole words of the 128- and 256-bit columns so that all-ones values
  // and the top bit are reached.
  const std::uint64_t kMax = ~0ULL;
  const float kNaN32 = std::numeric_limits<float>::quiet_NaN();
  const std::string v4 = std::string("\x0A\x01\xA8\xC0", 4);
  // Each IPv6 value is exactly 16 bytes: 15 + 1 here, then 4 + 11 + 1, 10 + 6 and 16 below.
  const std::string v6_loopback = std::string(15, '\0') + "\x01";
  const std::string v6_doc = std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01";
  const std::string v6_mapped = std::string(10, '\0') + std::string("\xff\xff\x01\x02\x03\x04", 6);
  const std::string v6_link = std::string("\xfe\x80\0\0\0\0\0\0\x02\x11\x22\xff\xfe\x33\x44\x55", 16);
  // The data strings follow each type's Native layout. A Map has cumulative offsets, then all
  // keys, then all values, so {2, 2, 3, 3} gives rows of 2, 0, 1 and 0 entries. A Variant has one
  // byte per row choosing the alternative, then each alternative's values, two strings and one
  // UInt64 here. A LowCardinality column has a dictionary of 3 entries, twelve bytes as
  // FixedString(4), then 4 one-byte indices. A Tuple writes its elements whole, one after another.
  return {
      {"bool", "Bool", Data(BlockBytes(0, 0).Fixed<std::uint8_t>({1, 0, 1, 0}))},
      {"nbool", "Nullable(Bool)", Nulls({0, 1, 0, 0}) + Data(BlockBytes(0, 0).Fixed<std::uint8_t>({1, 0, 0, 1}))},
      {"date32", "Date32", Data(BlockBytes(0, 0).Fixed<std::int32_t>({-1, 0, 19753, -25567}))},
      {"dt64_utc", "DateTime64(3, 'UTC')",
       Data(BlockBytes(0, 0).Fixed<std::int64_t>({1706706309123, -1, 0, 4102444800999}))},
      {"dt64_msk", "DateTime64(6, 'Europe/Moscow')",
       Data(BlockBytes(0, 0).Fixed<std::int64_t>({1706706309123456, -1, 0, 1000000}))},
      {"dt64_server", "DateTime64(9)", Data(BlockBytes(0, 0).Fixed<std::int64_t>({1706706309000000001, 0, -1, 5}))},
      {"ndt64", "Nullable(DateTime64(3))",
       Nulls({1, 0, 0, 1}) + Data(BlockBytes(0, 0).Fixed<std::int64_t>({0, 1706706309999, -1000, 0}))},
      {"ipv4", "IPv4",
       Data(BlockBytes(0, 0)
                .Raw(v4)
                .Raw(std::string(4, '\xff'))
                .Raw(std::string(4, '\0'))
                .Raw(std::string("\x01\x00\x00\x7f", 4)))},
      {"nipv4", "Nullable(IPv4)",
       Nulls({0, 1, 0, 0}) + Data(BlockBytes(0, 0).Raw(v4).Raw(v4).Raw(std::string(4, '\0')).Raw(v4))},
      {"ipv6", "IPv6", Data(BlockBytes(0, 0).Raw(v6_loopback).Raw(v6_doc).Raw(v6_mapped).Raw(v6_link))},
      {"i128", "Int128",
       Data(BlockBytes(0, 0).Words({kMax, kMax}).Words({kMax, kMax >> 1}).Words({0, 1ULL << 63}).Words({7, 0}))},
      {"u128", "UInt128", Data(BlockBytes(0, 0).Words({kMax, kMax}).Words({0, 1}).Words({0, 0}).Words({42, 0}))},
      {"i256", "Int256",
       Data(BlockBytes(0, 0)
                .Words({0, 0, 0, 1ULL << 63})
                .Words({12345, 0, 0, 0})
                .Words({kMax, kMax, kMax, kMax})
                .Words({0, 0, 0, 0}))},
      {"u256", "UInt256",
       Data(BlockBytes(0, 0)
                .Words({kMax, kMax, kMax, kMax})
                .Words({1, 0, 0, 0})
                .Words({0, 0, 0, 0})
                .Words({0, 1, 0, 0}))},
      {"d256", "Decimal(76, 2)",
       Data(BlockBytes(0, 0)
                .Words({1250, 0, 0, 0})
                .Words({kMax - 4, kMax, kMax, kMax})
                .Words({0, 0, 0, 1})
                .Words({0, 0, 0, 0}))},
      {"d128", "Decimal128(4)",
       Data(BlockBytes(0, 0).Words({kMax - 123455, kMax}).Words({1, 0}).Words({0, 0}).Words({125000, 0}))},
      {"map_dec", "Map(String, Decimal(9, 2))",
       Data(BlockBytes(0, 0)
                .Fixed<std::uint64_t>({2, 2, 3, 3})
                .Strings({"b", "a", "c"})
                .Fixed<std::int32_t>({150, -1, 1250}))},
      {"map_bool", "Map(Int8, Bool)",
       Data(BlockBytes(0, 0)
                .Fixed<std::uint64_t>({0, 2, 2, 3})
                .Fixed<std::int8_t>({10, 9, -1})
                .Fixed<std::uint8_t>({1, 0, 1}))},
      {"map_str", "Map(String, String)",
       Data(BlockBytes(0, 0).Fixed<std::uint64_t>({1, 1, 2, 2}).Strings({"k\"<", "v\n"}).Strings({"", "é"}))},
      {"variant", "Variant(String, UInt64)",
       Data(BlockBytes(0, 0)
                .Fixed<std::uint64_t>({0})
                .Fixed<std::uint8_t>({0, 255, 1, 0})
                .Strings({"x", "<y>"})
                .Fixed<std::uint64_t>({7}))},
      {"nothing", "Nullable(Nothing)", Nulls({1, 1, 1, 1}) + Data(BlockBytes(0, 0).Fixed<std::uint8_t>({0, 0, 0, 0}))},
      {"lc_fs", "LowCardinality(FixedString(4))",
       Data(BlockBytes(0, 0)
                .Fixed<std::uint64_t>({1, 0x600, 3})
                .Raw(std::string("\0\0\0\0ab\0\0abcd", 12))
                .Fixed<std::uint64_t>({4})
                .Fixed<std::uint8_t>({1, 2, 0, 1}))},
      {"lc_nstr", "LowCardinality(Nullable(String))",
       Data(BlockBytes(0, 0)
                .Fixed<std::uint64_t>({1, 0x600, 4})
                .Strings({"", "", "a\"", "\x01"})
                .Fixed<std::uint64_t>({4})
                .Fixed<std::uint8_t>({2, 0, 3, 1}))},
      {"lc_u32", "LowCardinality(UInt32)",
       Data(BlockBytes(0, 0)
                .Fixed<std::uint64_t>({1, 0x600, 2})
                .Fixed<std::uint32_t>({0, 4294967295})
                .Fixed<std::uint64_t>({4})
                .Fixed<std::uint8_t>({1, 0, 1, 1}))},
      {"e16", "Enum16('big' = 1000, 'neg' = -1000, 'q\"<' = 0)",
       Data(BlockBytes(0, 0).Fixed<std::int16_t>({-1000, 1000, 0, 0}))},
      {"saf", "SimpleAggregateFunction(sum, Float64)",
       Data(BlockBytes(0, 0).Fixed<double>({1.5, -0.0, 1e300, 1e-300}))},
      {"nf32", "Nullable(Float32)",
       Nulls({0, 0, 1, 0}) + Data(BlockBytes(0, 0).Fixed<float>({kNaN32, 0.1f, 0, 3e38f}))},
      {"tuple", "Tuple(a Int8, b Nullable(String))",
       Data(BlockBytes(0, 0)
                .Fixed<std::int8_t>({-1, 2, 3, 4})
                .Fixed<std::uint8_t>({0, 1, 0, 0})
                .Strings({"s", "", "t", "u"}))},
      // Two columns of one name: the later one wins unless its value is left out.
      {"dup", "UInt8", Data(BlockBytes(0, 0).Fixed<std::uint8_t>({1, 2, 3, 4}))},
      {"dup", "Nullable(Float64)",
       Nulls({0, 1, 0, 0}) +
           Data(BlockBytes(0, 0).Fixed<double>({std::numeric_limits<double>::quiet_NaN(), 0, 2.5, -1}))},
  };
}

// Looks under CONNECTOR_SOURCE_DIR when it is set and under the working directory otherwise. A run
// from elsewhere finds no file and stops at the emptiness check.
std::string GoldenPath() {
  const char* dir = std::getenv("CONNECTOR_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/internal/database-clickhouse/row-encoding/testdata/row_encoder_golden.json";
}

TEST(RowEncoderGoldenTest, TypesTheTestServerLacksWriteTheGoldenBytes) {
  const std::vector<GoldenColumn> columns = Columns();
  // The header counts every entry of columns, both dup columns included, with kRows rows. Each
  // Column call then adds one column's header and its bytes.
  BlockBytes bytes(columns.size(), kRows);
  std::vector<ResultColumn> planned;
  for (const auto& c : columns) {
    bytes.Column(c.name, c.type).Raw(c.data);
    // planned repeats each name and type in block order. Bind fails for a block whose columns are
    // not these, as the rejection test shows.
    planned.push_back({c.name, c.type});
  }
  auto block = DecodeBlock(bytes.bytes());
  ASSERT_TRUE(block) << block.error().Message();
  RowEncoder encoder(planned);
  // AppendRow and AppendRows read the block bound here, so binding must come first.
  ASSERT_TRUE(encoder.Bind(*block));
  std::string got;
  for (std::size_t row = 0; row < kRows; ++row) {
    // AppendRow writes the row object with nothing after it, so the newline alone separates rows
    // in the golden file.
    encoder.AppendRow(got, row);
    got += '\n';
  }
  // With GOLDEN_UPDATE set to any value, the temporary stream is written and closed within this
  // statement. The read below then sees the new file, and the comparison passes by construction.
  if (std::getenv("GOLDEN_UPDATE") != nullptr) std::ofstream(GoldenPath(), std::ios::binary) << got;
  std::ifstream in(GoldenPath(), std::ios::binary);
  std::ostringstream golden;
  golden << in.rdbuf();
  // A missing file reads as empty text; stopping here keeps that from being reported as a row
  // mismatch.
  ASSERT_FALSE(golden.str().empty()) << "no golden file at " << GoldenPath();
  EXPECT_EQ(got, golden.str());

  // The same rows written as runs, as a load writes them.
  std::string runs;
  // AppendRows adds to ends, for each row, the offset in runs just past that row's trailing comma.
  std::vector<std::size_t> ends;
  encoder.AppendRows(runs, 0, kRows / 2, &ends);
  // The second run, rows 2 to 4, appends after the first, and its ends count from the start of the
  // whole string.
  encoder.AppendRows(runs, kRows / 2, kRows, &ends);
  ASSERT_EQ(ends.size(), kRows);
  std::string lines;
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    // A row whose comma ends at offset 10, after a start of 0, contributes bytes 0 to 8: nine
    // bytes, the row object alone.
    lines.append(runs, start, end - start - 1);  // without the comma after the row
    lines += '\n';
    // The next row begins right after the previous comma.
    start = end;
  }
  EXPECT_EQ(lines, golden.str());
}

}  // namespace
}  // namespace database_clickhouse::row_encoding
