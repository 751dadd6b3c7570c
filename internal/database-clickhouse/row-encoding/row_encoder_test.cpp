/*
 * Checks RowEncoder on Native blocks built in memory by NativeBlock. Encode reads each block with
 * the wire Reader, binds an encoder, writes each row alone, then writes the same rows as two runs
 * at every split point, which must give the same text. The expectations show objects with keys in
 * byte order, NaN and infinite floats written as null or left out under Nullable, and Array values
 * left out. Separate tests cover the decimal text reader, the date-time writers and AppendCell on
 * dynamic values.
 */
#include "internal/database-clickhouse/row-encoding/row_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "clickhouse-client/wire/byte_source.hpp"
#include "clickhouse-client/wire/reader.hpp"
#include "tools/json/writer.hpp"

namespace database_clickhouse::row_encoding {
namespace {

namespace col = clickhouse_client::columns;

// Builds the bytes of one Native block (the HTTP form: no block info).
class NativeBlock {
 public:
  // The row count goes into the header as given; each column's data must hold that many values.
  explicit NativeBlock(std::uint64_t rows) : rows_(rows) {}
  NativeBlock& Column(std::string name, std::string type, std::string data) {
    columns_.push_back({std::move(name), std::move(type), std::move(data)});
    return *this;
  }
  std::string Bytes() const {
    std::string out;
    VarUInt(out, columns_.size());
    VarUInt(out, rows_);
    for (const auto& c : columns_) {
      Str(out, c.name);
      Str(out, c.type);
      out += c.data;
    }
    return out;
  }
  // The plan a RowEncoder needs for this block: the same names and types in the same order,
  // duplicates kept.
  std::vector<ResultColumn> Columns() const {
    std::vector<ResultColumn> out;
    for (const auto& c : columns_) out.push_back({c.name, c.type});
    return out;
  }

  // Copies each value's bytes as they sit in memory, with no conversion, so
  // Fixed<std::int32_t>({-7}) adds four bytes.
  template <class T>
  static std::string Fixed(std::initializer_list<T> values) {
    std::string out;
    for (T v : values) out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
  }
  static std::string Strings(std::initializer_list<std::string> values) {
    std::string out;
    for (const auto& v : values) Str(out, v);
    return out;
  }

 private:
  // Seven bits per byte, low bits first, with the top bit set while more follow. 300 becomes 0xAC
  // 0x02, and 0 still writes one zero byte because the loop body runs once.
  static void VarUInt(std::string& out, std::uint64_t v) {
    do {
      std::uint8_t b = v & 0x7f;
      v >>= 7;
      if (v) b |= 0x80;
      out.push_back(static_cast<char>(b));
    } while (v);
  }
  static void Str(std::string& out, const std::string& s) {
    VarUInt(out, s.size());
    out += s;
  }
  struct Col {
    std::string name, type, data;
  };
  std::uint64_t rows_;
  std::vector<Col> columns_;
};

std::vector<std::string> Encode(const NativeBlock& fixture, std::size_t rows) {
  clickhouse_client::wire::MemorySource source(fixture.Bytes());
  clickhouse_client::wire::Reader reader(source);
  auto block = col::ReadBlock(reader, {});
  EXPECT_TRUE(block) << (block ? "" : block.error().Message());
  // An empty result makes the callers' size or value checks fail as well, so a block that does not
  // parse never passes.
  if (!block) return {};
  RowEncoder encoder(fixture.Columns());
  EXPECT_TRUE(encoder.Bind(*block));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows; ++i) {
    std::string row;
    encoder.AppendRow(row, i);
    out.push_back(row);
  }
  // Runs of rows must give the same text, whether the block's plan is made once or per row,
  // and wherever a run starts.
  for (std::size_t split = 0; split <= rows; ++split) {
    // The text starts with one byte, so a run that overwrote instead of appending, or ends counted
    // from the run rather than the string, would fail.
    std::string text = "x";  // runs append to what is there
    std::vector<std::size_t> ends;
    // split goes from 0 to rows, so each side is empty once: with 2 rows the splits are 0, 1 and
    // 2.
    encoder.AppendRows(text, 0, split, &ends);
    encoder.AppendRows(text, split, rows, &ends);
    EXPECT_EQ(ends.size(), rows);
    std::size_t start = 1;
    for (std::size_t i = 0; i < rows && i < ends.size(); ++i) {
      // In a run, each row is followed by a comma, and ends[i] points just past it.
      EXPECT_EQ(text.substr(start, ends[i] - start), out[i] + ",") << "row " << i << ", runs split at " << split;
      start = ends[i];
    }
    EXPECT_EQ(start, text.size());
  }
  return out;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(RowEncoderTest, ConvertsCellsAsThePlatformExpects) {
  NativeBlock b(2);
  b.Column("i", "Int32", NativeBlock::Fixed<std::int32_t>({-7, 2147483647}))
      .Column("u", "UInt64", NativeBlock::Fixed<std::uint64_t>({18446744073709551615ull, 0}))
      .Column("f", "Float64", NativeBlock::Fixed<double>({kNaN, 0.1}))
      .Column("nf", "Nullable(Float64)", std::string("\0\0", 2) + NativeBlock::Fixed<double>({kNaN, 1.5}))
      .Column("f32", "Float32", NativeBlock::Fixed<float>({static_cast<float>(kInf), 0.1f}))
      .Column("d", "Decimal(10, 2)", NativeBlock::Fixed<std::int64_t>({1250, -5}))
      .Column("nd", "Nullable(Decimal(9, 4))", std::string("\1\0", 2) + NativeBlock::Fixed<std::int32_t>({0, 123456}))
      .Column("fs", "FixedString(4)", std::string("ab\0\0a\0b\0", 8))
      .Column("s", "String", NativeBlock::Strings({"q\"<", ""}))
      .Column("dt", "DateTime('UTC')", NativeBlock::Fixed<std::uint32_t>({1706706309, 0}))
      .Column("msk", "DateTime('Europe/Moscow')", NativeBlock::Fixed<std::uint32_t>({1706706309, 0}))
      .Column("dt64", "DateTime64(3, 'UTC')", NativeBlock::Fixed<std::int64_t>({1706706309123, -1}))
      .Column("day", "Date", NativeBlock::Fixed<std::uint16_t>({19753, 0}))
      .Column("e", "Enum8('a' = 1, 'b' = 2)", NativeBlock::Fixed<std::int8_t>({1, 2}))
      .Column("ip", "IPv4", NativeBlock::Fixed<std::uint32_t>({0xC0A8010A, 0}))
      .Column("arr", "Array(UInt8)", NativeBlock::Fixed<std::uint64_t>({1, 1}) + std::string("\x05", 1))
      .Column("nb", "Nullable(Bool)", std::string("\0\1", 2) + std::string("\1\0", 2));
  const auto rows = Encode(b, 2);
  ASSERT_EQ(rows.size(), 2u);
  // Keys come out sorted, not in block order. Decimal 1250 at scale 2 is 12.5, and Date writes
  // T00:00:00Z where DateTime writes no zone. Moscow shows the same instant three hours later, and
  // FixedString loses its trailing zero bytes. NaN and infinity give null, but the NaN under
  // Nullable(Float64) leaves nf out, and arr is in neither row.
  EXPECT_EQ(rows[0],
            R"({"d":12.5,"day":"2024-01-31T00:00:00Z","dt":"2024-01-31 13:05:09","dt64":"2024-01-31 13:05:09",)"
            R"("e":"a","f":null,"f32":null,"fs":"ab","i":-7,"ip":"192.168.1.10","msk":"2024-01-31 16:05:09",)"
            R"("nb":true,"nd":null,"s":"q\"\u003c","u":18446744073709551615})");
  EXPECT_EQ(rows[1],
            R"({"d":-0.05,"day":"1970-01-01T00:00:00Z","dt":"1970-01-01 00:00:00","dt64":"1969-12-31 23:59:59",)"
            R"("e":"b","f":0.1,"f32":0.1,"fs":"a\u0000b","i":2147483647,"ip":"0.0.0.0","msk":"1970-01-01 03:00:00",)"
            R"("nb":null,"nd":12.3456,"nf":1.5,"s":"","u":0})");
}

// Types of current servers: Time and Time64 as the server prints them, BFloat16 as the number
// it widens to (as Float32 values are), JSON sent as text as a string holding that text, and a
// NaN behind a Nullable(BFloat16) left out as for other floats.
TEST(RowEncoderTest, WritesTheTypesOfCurrentServers) {
  NativeBlock b(2);
  // Time 52225 is 50400 seconds of 14 hours plus 1825, so 14:30:25, and -3723 is -01:02:03.
  // Time64(3) value 360000001 ms reaches 100 hours, so hours do not wrap at 24.
  b.Column("t", "Time", NativeBlock::Fixed<std::int32_t>({52225, -3723}))
      .Column("t64", "Time64(3)", NativeBlock::Fixed<std::int64_t>({-1500, 360000001}))
      .Column("nt", "Nullable(Time)", std::string("\1\0", 2) + NativeBlock::Fixed<std::int32_t>({0, 59}))
      .Column("bf", "BFloat16", NativeBlock::Fixed<std::uint16_t>({0x3F8C, 0xFFC0}))
      .Column("nbf", "Nullable(BFloat16)", std::string("\0\0", 2) + NativeBlock::Fixed<std::uint16_t>({0x7FC0, 0x4049}))
      .Column("j", "JSON", NativeBlock::Fixed<std::uint64_t>({1}) + NativeBlock::Strings({R"({"a":{"b":"x"}})", "{}"}));
  // Row 1's bf and row 0's nbf are NaN: the plain column writes null and the Nullable one is left
  // out. JSON texts come out as escaped strings.
  EXPECT_EQ(Encode(b, 2),
            (std::vector<std::string>{
                R"({"bf":1.09375,"j":"{\"a\":{\"b\":\"x\"}}","nt":null,"t":"14:30:25","t64":"-00:00:01.500"})",
                R"({"bf":null,"j":"{}","nbf":3.140625,"nt":"00:00:59","t":"-01:02:03","t64":"100:00:00.001"})",
            }));
}

// No value of this block can be left out, so its plan is made once and runs of rows are sized in
// one go: the room must hold values that escape to six bytes a byte, and nulls where the
// nested value is empty.
TEST(RowEncoderTest, RunsOfAPlannedBlockHoldTheLongestEscapes) {
  const std::string controls(40, '\x01');
  NativeBlock b(3);
  // Rows 0 and 2 of ns are null over empty nested strings, and fs's first row is empty once its
  // trailing zeros go.
  b.Column("s", "String", NativeBlock::Strings({controls, "", "<&>"}))
      .Column("ns", "Nullable(String)", std::string("\1\0\1", 3) + NativeBlock::Strings({"", "\x1f\x1f", ""}))
      .Column("fs", "FixedString(2)", std::string("\0\0\x01\0ab", 6))
      .Column("dt", "DateTime('UTC')", NativeBlock::Fixed<std::uint32_t>({0, 86399, 86400}))
      .Column("u", "UInt8", NativeBlock::Fixed<std::uint8_t>({255, 0, 7}));
  std::string escaped;
  for (int i = 0; i < 40; ++i) escaped += "\\u0001";
  // 86399 seconds is the first day's last second and 86400 starts 1970-01-02.
  EXPECT_EQ(Encode(b, 3), (std::vector<std::string>{
                              R"({"dt":"1970-01-01 00:00:00","fs":"","ns":null,"s":")" + escaped + R"(","u":255})",
                              R"({"dt":"1970-01-01 23:59:59","fs":"\u0001","ns":"\u001f\u001f","s":"","u":0})",
                              R"({"dt":"1970-01-02 00:00:00","fs":"ab","ns":null,"s":"\u003c\u0026\u003e","u":7})",
                          }));
}

TEST(RowEncoderTest, LaterColumnOfTheSameNameWinsUnlessItsValueIsLeftOut) {
  NativeBlock b(2);
  b.Column("x", "Int8", NativeBlock::Fixed<std::int8_t>({1, 2}))
      .Column("B", "UInt8", NativeBlock::Fixed<std::uint8_t>({3, 4}))
      .Column("x", "Nullable(Float32)",
              std::string("\0\0", 2) + NativeBlock::Fixed<float>({static_cast<float>(kNaN), 2.5f}));
  const auto rows = Encode(b, 2);
  // Row 0's later x is a NaN under Nullable and is left out, so the Int8 value 1 stands. In row 1,
  // the later 2.5 replaces 2.
  EXPECT_EQ(rows, (std::vector<std::string>{R"({"B":3,"x":1})", R"({"B":4,"x":2.5})"}));
}

TEST(RowEncoderTest, RowWithOnlyLeftOutColumnsIsAnEmptyObject) {
  NativeBlock b(1);
  b.Column("t", "Array(String)", NativeBlock::Fixed<std::uint64_t>({0}))
      .Column("n", "Nullable(Float64)", std::string("\0", 1) + NativeBlock::Fixed<double>({-kInf}));
  // The Array value and the negative infinity under Nullable are both left out, leaving an object
  // with no keys.
  EXPECT_EQ(Encode(b, 1), std::vector<std::string>{"{}"});
}

TEST(RowEncoderTest, BindRejectsABlockWithOtherColumns) {
  NativeBlock b(1);
  b.Column("a", "UInt8", NativeBlock::Fixed<std::uint8_t>({1}));
  clickhouse_client::wire::MemorySource source(b.Bytes());
  clickhouse_client::wire::Reader reader(source);
  auto block = col::ReadBlock(reader, {});
  ASSERT_TRUE(block);
  RowEncoder encoder({{"a", "UInt8"}, {"b", "UInt8"}});
  EXPECT_FALSE(encoder.Bind(*block));
}

TEST(DecimalTextToDoubleTest, ReadsTextLikeTheFloatParser) {
  EXPECT_EQ(DecimalTextToDouble("12.50"), 12.5);
  EXPECT_EQ(DecimalTextToDouble("-0.0001"), -0.0001);
  // Unparsable and empty text read as 0, while a 401-digit number overflows to the infinity of its
  // sign.
  EXPECT_EQ(DecimalTextToDouble("not a number"), 0);
  EXPECT_EQ(DecimalTextToDouble(""), 0);
  EXPECT_EQ(DecimalTextToDouble("1" + std::string(400, '0')), kInf);
  EXPECT_EQ(DecimalTextToDouble("-1" + std::string(400, '0')), -kInf);
}

// The decimal reader divides when that is exact; it must agree with reading the decimal's text
// for every scale and for magnitudes on both sides of 2^53.
TEST(RowEncoderTest, Decimal64MatchesReadingItsText) {
  std::mt19937_64 random(20261215);
  // Values on both sides of 2^53, where doubles stop holding every integer, plus the largest
  // 18-digit magnitudes Decimal(18, s) holds.
  const std::int64_t edges[] = {0,
                                1,
                                -1,
                                (std::int64_t{1} << 53) - 1,
                                std::int64_t{1} << 53,
                                (std::int64_t{1} << 53) + 1,
                                -(std::int64_t{1} << 53) - 1,
                                999999999999999999,
                                -999999999999999999};
  for (int scale = 0; scale <= 18; ++scale) {
    std::vector<std::int64_t> values(std::begin(edges), std::end(edges));
    for (int i = 0; i < 200; ++i) {
      // random() % 1999999999999999999 lies in 0 to 1999999999999999998, so subtracting
      // 999999999999999999 covers the Decimal(18) range of either sign.
      const auto v = static_cast<std::int64_t>(random() % 1999999999999999999ull) - 999999999999999999;
      // Odd steps shift right by 0 to 59 bits, so small magnitudes are tested too.
      values.push_back(i % 2 == 0 ? v : v >> (random() % 60));
    }
    std::string data;
    for (std::int64_t v : values) data.append(reinterpret_cast<const char*>(&v), sizeof v);
    NativeBlock b(values.size());
    b.Column("d", "Decimal(18, " + std::to_string(scale) + ")", data);
    const auto rows = Encode(b, values.size());
    ASSERT_EQ(rows.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::int64_t v = values[i];
      std::string digits = std::to_string(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
      if (scale > 0) {
        // Pads to scale + 1 digits so a zero stands before the point: 5 at scale 3 becomes 0005,
        // then 0.005.
        if (digits.size() <= static_cast<std::size_t>(scale))
          digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
      }
      std::string want = R"({"d":)";
      // The expected text comes from DecimalTextToDouble and the same double writer, so the
      // encoder's division must match reading the text to the last bit.
      json::AppendDouble(want, DecimalTextToDouble((v < 0 ? "-" : "") + digits));
      want += '}';
      EXPECT_EQ(rows[i], want) << v << " scale " << scale;
    }
  }
}

TEST(AppendDateTimeTest, WritesTheFixedLayout) {
  // The cases cross the epoch, the leap day of 2000, years 1 and 9999, and the five-digit year
  // 10000. The last case repeats 9999-12-31 after that jump.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01 00:00:00"},
      {45296, "1970-01-01 12:34:56"},
      {-1, "1969-12-31 23:59:59"},
      {-86400, "1969-12-31 00:00:00"},
      {951782399, "2000-02-28 23:59:59"},
      {951782400 + 86399, "2000-02-29 23:59:59"},
      {951782400, "2000-02-29 00:00:00"},
      {-62135596800, "0001-01-01 00:00:00"},
      {253402300799, "9999-12-31 23:59:59"},
      {253402300800, "10000-01-01 00:00:00"},
      {253402300799, "9999-12-31 23:59:59"},
  };
  // One writer over the whole table, as over a column: its remembered day must never leak
  // into the next value.
  DateTimeWriter writer;
  for (const auto& [seconds, want] : cases) {
    std::string out = "x";
    AppendDateTime(out, seconds);
    EXPECT_EQ(out, "x" + want) << seconds;
    out = "y";
    writer.Append(out, seconds);
    EXPECT_EQ(out, "y" + want) << seconds << " after the previous value";
  }
}

TEST(AppendCellTest, DynamicValuesFollowTheTypeRules) {
  using V = col::Value;
  struct Case {
    V value;
    std::string type;
    std::string want;
  };
  // Decimals are numbers at top level but stay strings inside the Map. LowCardinality FixedString
  // loses trailing zeros, and Int128 is a bare number. Map keys are written as strings sorted as
  // text, so 10 comes before 9.
  const std::vector<Case> cases = {
      {V::Text(V::Kind::kDecimal, "12.50").MarkReference(), "Nullable(Decimal(10, 2))", "12.5"},
      {V::String(std::string("ab\0\0", 4)).MarkReference(), "LowCardinality(FixedString(4))", R"("ab")"},
      {V::Text(V::Kind::kBigInt, "-170141183460469231731687303715884105728"), "Int128",
       "-170141183460469231731687303715884105728"},
      {V::Text(V::Kind::kUUID, "550e8400-e29b-41d4-a716-446655440000"), "UUID",
       R"("550e8400-e29b-41d4-a716-446655440000")"},
      {V::MapOf({{V::String("b"), V::Text(V::Kind::kDecimal, "1.50")}, {V::String("a"), V::UInt(1)}}),
       "Map(String, Decimal(9, 2))", R"({"a":1,"b":"1.50"})"},
      {V::MapOf({{V::Int(10), V::Bool(true)}, {V::Int(9), V::Bool(false)}}), "Map(Int8, Bool)",
       R"({"10":true,"9":false})"},
      {V::Null(), "Nullable(DateTime)", "null"},
      {V::Float64(kNaN), "Float64", "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    // RuleForType reads the type text, Nullable and LowCardinality wrappers included, into the
    // rule AppendCell follows.
    AppendCell(out, c.value, RuleForType(c.type));
    EXPECT_EQ(out, c.want) << c.type;
  }
}

}  // namespace
}  // namespace database_clickhouse::row_encoding
