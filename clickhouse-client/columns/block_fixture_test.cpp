// Blocks built byte by byte from the documented Native layout, for the types the test server
// is too old to produce, and for layouts only newer protocol revisions use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/columns/block_test_support.hpp"
#include "clickhouse-client/columns/composite_columns.hpp"
#include "clickhouse-client/columns/fixed_column.hpp"
#include "clickhouse-client/columns/string_columns.hpp"
#include "clickhouse-client/columns/time_zone.hpp"
#include "clickhouse-client/columns/unreadable_column.hpp"

namespace clickhouse_client::columns {
namespace {

using testing::BlockBytes;
using testing::DecodeBlock;

// Prints every row through Value::DebugString, so one vector comparison checks both the row count
// and each rendered cell.
std::vector<std::string> Cells(const Column& c) {
  std::vector<std::string> out;
  for (std::size_t r = 0; r < c.Size(); ++r) out.push_back(c.ValueAt(r).DebugString());
  return out;
}

// One type in the table-driven test: the type name as the server would write it, the row count to
// put in the block header, the column's payload bytes without the block header, and the expected
// DebugString of each row.
struct ColumnCase {
  std::string type;
  std::uint64_t rows;
  std::string data;  // the column's bytes, built with BlockBytes helpers
  std::vector<std::string> cells;
};

// BlockBytes(0, 0) begins with its column and row counts, each zero and so one byte, and substr(2)
// leaves only what the builder calls added after them.
std::string Data(const BlockBytes& b) { return b.bytes().substr(2); }  // drop the two counts

TEST(NativeBlockFixtures, DecodesTypesTheTestServerCannotProduce) {
  // All 64 bits set. Words takes the low word first, so {kMax, kMax} reads as -1 in Int128, {kMax,
  // kMax >> 1} as the Int128 maximum, and {0, 1} as 2^64 = 18446744073709551616 in UInt128.
  const std::uint64_t kMax = ~0ULL;
  const std::vector<ColumnCase> cases = {
      {"Bool", 3, Data(BlockBytes(0, 0).Fixed<std::uint8_t>({1, 0, 1})), {"true", "false", "true"}},
      {"Date32",
       3,
       Data(BlockBytes(0, 0).Fixed<std::int32_t>({-1, 0, 19753})),
       {"1969-12-31T00:00:00Z", "1970-01-01T00:00:00Z", "2024-01-31T00:00:00Z"}},
      {"DateTime64(3, 'Europe/Moscow')",
       3,
       Data(BlockBytes(0, 0).Fixed<std::int64_t>({1706706309123, -1, 0})),
       {"2024-01-31T16:05:09.123+03:00", "1970-01-01T02:59:59.999+03:00", "1970-01-01T03:00:00+03:00"}},
      {"DateTime64(9)",
       2,
       Data(BlockBytes(0, 0).Fixed<std::int64_t>({1706706309000000001, INT64_MIN})),
       {"2024-01-31T13:05:09.000000001Z", "1677-09-21T00:12:43.145224192Z"}},
      // The extremes of the tick range stay printable (no overflow when applying the offset).
      {"DateTime64(0, 'Europe/Berlin')",
       2,
       Data(BlockBytes(0, 0).Fixed<std::int64_t>({INT64_MAX, INT64_MIN})),
       {"292277026596-12-04T15:30:07Z", "-292277022657-01-27T09:23:20+00:53"}},  // local mean time before 1893
      {"DateTime64(0, 'UTC')", 1, Data(BlockBytes(0, 0).Fixed<std::int64_t>({1706706309})), {"2024-01-31T13:05:09Z"}},
      {"IPv4",
       2,
       Data(BlockBytes(0, 0).Raw(std::string("\x0A\x01\xA8\xC0\xFF\xFF\xFF\xFF", 8))),
       {"192.168.1.10", "255.255.255.255"}},
      {"IPv6",
       4,
       Data(BlockBytes(0, 0)
                .Raw(std::string(15, '\0') + "\x01")
                .Raw(std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01")
                .Raw(std::string(10, '\0') + std::string("\xff\xff\x01\x02\x03\x04", 6))
                .Raw(std::string("\xfe\x80\0\0\0\0\0\0\x02\x11\x22\xff\xfe\x33\x44\x55", 16))),
       {"::1", "2001:db8::1", "1.2.3.4", "fe80::211:22ff:fe33:4455"}},
      {"Int128",
       3,
       Data(BlockBytes(0, 0).Words({kMax, kMax}).Words({kMax, kMax >> 1}).Words({0, 1ULL << 63})),
       {"-1", "170141183460469231731687303715884105727", "-170141183460469231731687303715884105728"}},
      {"UInt128",
       2,
       Data(BlockBytes(0, 0).Words({kMax, kMax}).Words({0, 1})),
       {"340282366920938463463374607431768211455", "18446744073709551616"}},
      {"Int256",
       2,
       Data(BlockBytes(0, 0).Words({0, 0, 0, 1ULL << 63}).Words({12345, 0, 0, 0})),
       {"-57896044618658097711785492504343953926634992332820282019728792003956564819968", "12345"}},
      {"UInt256",
       1,
       Data(BlockBytes(0, 0).Words({kMax, kMax, kMax, kMax})),
       {"115792089237316195423570985008687907853269984665640564039457584007913129639935"}},
      {"Decimal(76, 2)",
       3,
       Data(BlockBytes(0, 0).Words({1250, 0, 0, 0}).Words({kMax - 4, kMax, kMax, kMax}).Words({0, 0, 0, 1})),
       {"12.50", "-0.05", "62771017353866807638357894232076664161023554444640345128.96"}},
      {"Decimal128(4)", 1, Data(BlockBytes(0, 0).Words({kMax - 123455, kMax})), {"-12.3456"}},
      {"Decimal(9, 2)", 3, Data(BlockBytes(0, 0).Fixed<std::int32_t>({1250, -5, 0})), {"12.50", "-0.05", "0.00"}},
      {"Decimal(18, 0)", 1, Data(BlockBytes(0, 0).Fixed<std::int64_t>({-42})), {"-42"}},
      {"Map(String, UInt64)",
       3,
       Data(BlockBytes(0, 0).Fixed<std::uint64_t>({2, 2, 3}).Strings({"a", "b", "c"}).Fixed<std::uint64_t>({1, 2, 3})),
       {"{'a': 1, 'b': 2}", "{}", "{'c': 3}"}},
      {"Variant(String, UInt64)",
       3,
       Data(BlockBytes(0, 0)
                .Fixed<std::uint64_t>({0})
                .Fixed<std::uint8_t>({0, 255, 1})
                .Strings({"x"})
                .Fixed<std::uint64_t>({7})),
       {"'x'", "NULL", "7"}},
      {"Nullable(Nothing)", 2, Data(BlockBytes(0, 0).Fixed<std::uint8_t>({1, 1, 0, 0})), {"NULL", "NULL"}},
      {"Enum16('big' = 1000, 'neg' = -1000)",
       2,
       Data(BlockBytes(0, 0).Fixed<std::int16_t>({-1000, 1000})),
       {"neg", "big"}},
      {"SimpleAggregateFunction(sum, Float64)", 1, Data(BlockBytes(0, 0).Fixed<double>({1.5})), {"1.500000"}},
      {"Tuple(a Int8, b Nullable(String))",
       2,
       Data(BlockBytes(0, 0).Fixed<std::int8_t>({-1, 2}).Fixed<std::uint8_t>({0, 1}).Strings({"s", ""})),
       {"(-1, 's')", "(2, NULL)"}},
      // Types of current servers (src/DataTypes/Serializations/SerializationTime.cpp and
      // SerializationTime64.cpp for the text, src/Common/DateLUTImpl.h toTimeComponents for the
      // cap at 999:59:59): Int32 seconds and Int64 ticks, signed.
      {"Time",
       6,
       Data(BlockBytes(0, 0).Fixed<std::int32_t>({0, 52225, -3723, 360000, 3600000, INT32_MIN})),
       {"00:00:00", "14:30:25", "-01:02:03", "100:00:00", "999:59:59", "-999:59:59"}},
      {"Time64(3)",
       4,
       Data(BlockBytes(0, 0).Fixed<std::int64_t>({52225123, -1500, -500, 0})),
       {"14:30:25.123", "-00:00:01.500", "-00:00:00.500", "00:00:00.000"}},
      {"Time64(0)", 1, Data(BlockBytes(0, 0).Fixed<std::int64_t>({61})), {"00:01:01"}},
      {"Time64(9)",
       2,
       Data(BlockBytes(0, 0).Fixed<std::int64_t>({INT64_MIN, 1})),
       {"-999:59:59.854775808", "00:00:00.000000001"}},
      {"Nullable(Time)",
       2,
       Data(BlockBytes(0, 0).Fixed<std::uint8_t>({0, 1}).Fixed<std::int32_t>({3600, 0})),
       {"01:00:00", "NULL"}},
      // The upper half of a Float32 (base/base/BFloat16.h).
      {"BFloat16",
       4,
       Data(BlockBytes(0, 0).Fixed<std::uint16_t>({0x3F80, 0x3F8C, 0xC040, 0x7F80})),
       {"1.000000", "1.093750", "-3.000000", "inf"}},
      // JSON as text: the serialization version 1, then one String per row
      // (src/DataTypes/Serializations/SerializationObject.cpp); inside an Array the version
      // comes first, before the offsets.
      {"JSON",
       2,
       Data(BlockBytes(0, 0).Fixed<std::uint64_t>({1}).Strings({R"({"a":1})", "{}"})),
       {R"('{"a":1}')", "'{}'"}},
      {"Array(JSON(max_dynamic_paths = 8))",
       2,
       Data(BlockBytes(0, 0).Fixed<std::uint64_t>({1}).Fixed<std::uint64_t>({1, 1}).Strings({R"({"b":[1,2]})"})),
       {R"(['{"b":[1,2]}'])", "[]"}},
      {"Nested(k String, v Array(UInt8))",
       2,
       Data(BlockBytes(0, 0).Fixed<std::uint64_t>({1, 1}).Strings({"k"}).Fixed<std::uint64_t>({2}).Fixed<std::uint8_t>(
           {5, 6})),
       {"[('k', [5, 6])]", "[]"}},
  };
  // Each case becomes a one-column block with the same row count as the case, so the decoder reads
  // the header, the name "c" and the type before the raw payload.
  for (const auto& c : cases) {
    const std::string bytes = BlockBytes(1, c.rows).Column("c", c.type).Raw(c.data).bytes();
    // The same bytes are decoded under three chunkings of the input stream, so fixed-width values
    // and strings that straddle a chunk end must give the same cells each time.
    for (std::size_t chunk : {0, 1, 5}) {
      SCOPED_TRACE(c.type + " chunk " + std::to_string(chunk));
      auto block = DecodeBlock(bytes, {}, chunk);
      ASSERT_TRUE(block.has_value()) << block.error().Message();
      ASSERT_EQ(block->columns.size(), 1u);
      // The type name must come back exactly as written, spaces and quoting included, not in a
      // normalized form.
      EXPECT_EQ(block->columns[0].type_name, c.type);
      EXPECT_EQ(Cells(*block->columns[0].column), c.cells);
    }
  }
}

// 1706706309 is 2024-01-31 13:05:09 UTC, as the DateTime64(0, 'UTC') case shows. The column that
// names Asia/Tokyo prints it nine hours later, and the bare DateTime takes the server zone and
// prints it three hours later.
TEST(NativeBlockFixtures, DateTimeColumnsCarryTheirOwnZoneElseTheServers) {
  const std::string bytes = BlockBytes(3, 1)
                                .Column("own", "DateTime('Asia/Tokyo')")
                                .Fixed<std::uint32_t>({1706706309})
                                .Column("server", "DateTime")
                                .Fixed<std::uint32_t>({1706706309})
                                .Column("day", "Date")
                                .Fixed<std::uint16_t>({19753})
                                .bytes();
  BlockOptions options;
  options.server_time_zone = "Europe/Moscow";
  // Date 19753 is the day 2024-01-31, and it is placed at midnight in the server zone, so it
  // prints with the +03:00 offset.
  auto block = DecodeBlock(bytes, options).value();
  const Value own = block.columns[0].column->ValueAt(0);
  ASSERT_EQ(own.kind(), Value::Kind::kTime);
  EXPECT_EQ(own.AsTime().zone->name(), "Asia/Tokyo");
  EXPECT_EQ(FormatDateTime(own.AsTime()), "2024-01-31 22:05:09");
  EXPECT_EQ(FormatDateTime(block.columns[1].column->ValueAt(0).AsTime()), "2024-01-31 16:05:09");
  EXPECT_EQ(block.columns[2].column->ValueAt(0).DebugString(), "2024-01-31T00:00:00+03:00");

  // The same bytes with a server zone that cannot be loaded must fail the whole block, and the
  // zone's name must appear in the error message.
  options.server_time_zone = "No/Such_Zone";
  auto bad = DecodeBlock(bytes, options);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().Message().find("No/Such_Zone"), std::string::npos);
}

// Revision 54460 is at or above kRevisionCustomSerialization (54454) and below
// kRevisionOutOfOrderBuckets (54480). So every column here carries serialization-kind bytes, and
// the BlockInfo has no out-of-order bucket list.
TEST(NativeBlockFixtures, NativeProtocolBlocksWithInfoCustomSerializationAndSparseColumns) {
  // The flag that ends the list of sparse offsets. The low bits hold how many default rows follow
  // the last stored value, so kEnd | 2 means two trailing defaults.
  const std::uint64_t kEnd = 1ULL << 62;
  BlockBytes b(5, 5, /*block_info=*/true);
  // A lone 0 kind byte keeps the default layout, and then all five values follow.
  b.Column("plain", "UInt8").Fixed<std::uint8_t>({0}).Fixed<std::uint8_t>({1, 2, 3, 4, 5});
  // Sparse UInt32: defaults at rows 0, 2, 3; values 7 and 9 at rows 1 and 4.
  b.Column("sparse", "UInt32").Fixed<std::uint8_t>({1, 1}).VarUInt(1).VarUInt(2).VarUInt(kEnd | 0);
  b.Fixed<std::uint32_t>({7, 9});
  // Sparse Nullable(String): the default is NULL; two trailing defaults.
  b.Column("ns", "Nullable(String)").Fixed<std::uint8_t>({1, 1}).VarUInt(0).VarUInt(1).VarUInt(kEnd | 2);
  b.Fixed<std::uint8_t>({0, 0}).Strings({"x", "y"});
  // A tuple whose second element alone is sparse (all defaults).
  b.Column("t", "Tuple(UInt8, String)").Fixed<std::uint8_t>({1, 0, 0, 1}).Fixed<std::uint8_t>({1, 1, 1, 1, 1});
  // The second element stores no values, and all five rows are trailing defaults, so each row
  // holds the empty string.
  b.VarUInt(kEnd | 5);
  // Four defaults come first and "zz" sits at row 4. A FixedString(2) default is two zero bytes,
  // not an empty string.
  b.Column("fs", "FixedString(2)").Fixed<std::uint8_t>({1, 1}).VarUInt(4).VarUInt(kEnd | 0).Raw("zz");

  BlockOptions options;
  options.revision = 54460;
  options.block_info = true;
  // Custom serialization must hold up under chunked input too, including chunk size 3.
  for (std::size_t chunk : {0, 1, 3}) {
    auto block = DecodeBlock(b.bytes(), options, chunk);
    ASSERT_TRUE(block.has_value()) << block.error().Message();
    EXPECT_EQ(block->info.bucket_num, -1);
    ASSERT_EQ(block->rows, 5u);
    EXPECT_EQ(Cells(*block->columns[0].column), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    // Sparse data is expanded into an ordinary FixedColumn whose default rows hold 0. The test
    // checks the raw storage, not only the printed cells.
    const auto& sparse = static_cast<const FixedColumn<std::uint32_t>&>(*block->columns[1].column);
    EXPECT_EQ(std::vector<std::uint32_t>(sparse.Data().begin(), sparse.Data().end()),
              (std::vector<std::uint32_t>{0, 7, 0, 0, 9}));
    EXPECT_EQ(Cells(*block->columns[2].column), (std::vector<std::string>{"'x'", "NULL", "'y'", "NULL", "NULL"}));
    EXPECT_EQ(Cells(*block->columns[3].column),
              (std::vector<std::string>{"(1, '')", "(1, '')", "(1, '')", "(1, '')", "(1, '')"}));
    const auto& fs = static_cast<const FixedStringColumn&>(*block->columns[4].column);
    EXPECT_EQ(fs.At(0), std::string_view("\0\0", 2));
    EXPECT_EQ(fs.At(4), "zz");
  }
}

TEST(NativeBlockFixtures, LowCardinalityLayoutsIncludingEmptyNestedColumns) {
  // ['a','b',NULL,'a',''] as the 18.16 server encodes it.
  BlockBytes b(2, 5);
  // Key version 1, then the index flags, then 4 dictionary keys. In the Nullable dictionary, index
  // 0 prints as NULL and index 1 as ''.
  b.Column("lc", "LowCardinality(Nullable(String))").Fixed<std::uint64_t>({1, 0x600, 4});
  // The indices 2, 3, 0, 2, 1 pick 'a', 'b', NULL, 'a' and '' for the five rows, after the count
  // of 5 indices.
  b.Strings({"", "", "a", "b"}).Fixed<std::uint64_t>({5}).Fixed<std::uint8_t>({2, 3, 0, 2, 1});
  // Arrays of LowCardinality with no elements at all: only the key version is written.
  b.Column("arr", "Array(LowCardinality(String))").Fixed<std::uint64_t>({1}).Fixed<std::uint64_t>({0, 0, 0, 0, 0});
  auto block = DecodeBlock(b.bytes());
  ASSERT_TRUE(block.has_value()) << block.error().Message();
  EXPECT_EQ(Cells(*block->columns[0].column), (std::vector<std::string>{"'a'", "'b'", "NULL", "'a'", "''"}));
  // Cells are handed out as references into the dictionary rather than as copied strings.
  EXPECT_TRUE(block->columns[0].column->ValueAt(0).IsReference());
  EXPECT_EQ(Cells(*block->columns[1].column), (std::vector<std::string>(5, "[]")));

  // 16-bit keys and two dictionary groups in one column.
  BlockBytes wide(1, 3);
  // The first group has 2 keys, 0 and 10. Its 2 indices are read as UInt16, and 1, 0 give the rows
  // 10 and 0.
  wide.Column("lc", "LowCardinality(UInt32)").Fixed<std::uint64_t>({1, 0x601, 2}).Fixed<std::uint32_t>({0, 10});
  wide.Fixed<std::uint64_t>({2}).Fixed<std::uint16_t>({1, 0});
  // The second group brings its own dictionary, 0 and 20. Its one index is read as UInt8, so row 2
  // is 20 and not a value from the first group's dictionary.
  wide.Fixed<std::uint64_t>({0x600, 2})
      .Fixed<std::uint32_t>({0, 20})
      .Fixed<std::uint64_t>({1})
      .Fixed<std::uint8_t>({1});
  auto w = DecodeBlock(wide.bytes());
  ASSERT_TRUE(w.has_value()) << w.error().Message();
  EXPECT_EQ(Cells(*w->columns[0].column), (std::vector<std::string>{"10", "0", "20"}));
}

// A block with no rows still yields every column, named and typed, each of size 0. LowCardinality
// and Map write no payload at all in this case.
TEST(NativeBlockFixtures, EmptyBlocksKeepTheirColumnList) {
  auto block =
      DecodeBlock(BlockBytes(2, 0).Column("a", "LowCardinality(String)").Column("b", "Map(String, UInt8)").bytes());
  ASSERT_TRUE(block.has_value()) << block.error().Message();
  ASSERT_EQ(block->columns.size(), 2u);
  EXPECT_EQ(block->columns[1].name, "b");
  EXPECT_EQ(block->columns[1].column->Size(), 0u);
}

// Types whose values cannot be read still name their columns: a header block (no rows) lists
// them, and a block with rows fails with an error that names the column and its type.
TEST(NativeBlockFixtures, ColumnsThatCannotBeReadAreListedAndNamedWhenTheyHaveRows) {
  // The data holds only the bytes the decoder would reach before refusing the type. Many cases
  // leave it empty because refusal comes at type parsing or before any payload.
  struct Case {
    std::string type;
    std::string data;  // what a server would send for one row, as far as the decoder gets
    std::string reason;
  };
  const std::vector<Case> cases = {
      // sum(UInt64) states are 8 bytes each (src/AggregateFunctions/AggregateFunctionSum.h).
      {"AggregateFunction(sum, UInt64)", Data(BlockBytes(0, 0).Fixed<std::uint64_t>({42})),
       "it holds aggregation states, not values): select finalizeAggregation(c) instead"},
      {"Array(AggregateFunction(uniq, String))", Data(BlockBytes(0, 0).Fixed<std::uint64_t>({1})),
       "select finalizeAggregation(c) instead"},
      {"Dynamic", Data(BlockBytes(0, 0).Fixed<std::uint64_t>({1})), "its layout differs between server versions"},
      {"JSON", Data(BlockBytes(0, 0).Fixed<std::uint64_t>({2})), "JSON in serialization version 2, not as text"},
      {"Object('json')", "", "this connector does not read its values"},
      {"QBit(Float32, 8)", "", "this connector does not read its values): select toString(c)"},
      {"Geometry", "", "this connector does not read its values"},
      {"Float16", "", "unknown type \"Float16\""},
      {"Tuple(a Time, b Foo)", "", "unknown type \"Foo\""},
      {"DateTime('Mars/Olympus')", "", "Mars/Olympus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    BlockBytes header(2, 0);
    header.Column("id", "UInt8").Column("c", c.type);
    // The header block must succeed even for unknown, unreadable or bad-zone types, so callers can
    // still learn the column list.
    auto listed = DecodeBlock(header.bytes());
    ASSERT_TRUE(listed.has_value()) << listed.error().Message();
    ASSERT_EQ(listed->columns.size(), 2u);
    EXPECT_EQ(listed->columns[1].name, "c");
    EXPECT_EQ(listed->columns[1].type_name, c.type);

    BlockBytes rows(2, 1);
    // The UInt8 column "id" comes first, so the error must name "c" and not the first column of
    // the block.
    rows.Column("id", "UInt8").Fixed<std::uint8_t>({7}).Column("c", c.type).Raw(c.data);
    auto read = DecodeBlock(rows.bytes());
    ASSERT_FALSE(read.has_value());
    // The innermost error is the whole story: callers that show only it lose nothing.
    const std::string text = read.error().Innermost().Message();
    // rfind with position 0 checks the prefix: the message must start by naming the column and its
    // type.
    EXPECT_EQ(text.rfind("column \"c\" has type " + c.type + ", which cannot be read (", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // Besides the text, the error carries a ColumnNotReadable payload, so code can find the column
    // and type without parsing the message.
    const auto* payload = read.error().As<ColumnNotReadable>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->column, "c");
    EXPECT_EQ(payload->type, c.type);
  }
}

// Strings are taken in bulk while they lie wholly in the reader's buffer and one by one where
// they cross its end or have long lengths: whatever the stream's chunking, every value must
// come out whole and in order.
TEST(NativeBlockFixtures, StringsSurviveEveryBufferBoundary) {
  std::vector<std::string> values;
  // The lengths cover 0, either side of 16 and of 128 (where a VarUInt length grows from one byte
  // to two), and a 300-byte string.
  for (const std::size_t length : {0, 1, 7, 15, 16, 17, 31, 127, 128, 300, 2, 0, 16}) {
    std::string v;
    // The letters start at an offset that depends on values.size(), so neighbouring strings of
    // equal length still differ and a value read from the wrong place would be noticed.
    for (std::size_t i = 0; i < length; ++i) v += static_cast<char>('a' + (values.size() + i) % 26);
    values.push_back(v);
  }
  for (int repeat = 0; repeat < 5; ++repeat) {
    // Five more copies of the 13 originals give 78 rows, so the bulk and one-by-one paths
    // alternate many times.
    for (std::size_t i = 0; i < 13; ++i) values.push_back(values[i]);
  }
  BlockBytes b(1, values.size());
  b.Column("s", "String");
  for (const std::string& v : values) b.Strings({v});
  // The chunk sizes include 16 and 17 to match the short lengths, and 1000 so that much of the
  // column fits in one chunk.
  for (const std::size_t chunk : {0, 1, 5, 16, 17, 100, 1000}) {
    auto block = DecodeBlock(b.bytes(), {}, chunk);
    ASSERT_TRUE(block.has_value()) << block.error().Message();
    const auto& column = static_cast<const StringColumn&>(*block->columns[0].column);
    ASSERT_EQ(column.Size(), values.size()) << "chunk " << chunk;
    for (std::size_t r = 0; r < values.size(); ++r)
      EXPECT_EQ(column.At(r), values[r]) << "row " << r << ", chunk " << chunk;
  }
}

}  // namespace
}  // namespace clickhouse_client::columns
