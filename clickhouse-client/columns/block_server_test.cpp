// Blocks produced by the real test server (its HTTP interface, FORMAT Native), decoded and
// checked value by value.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/columns/composite_columns.hpp"
#include "clickhouse-client/columns/fixed_column.hpp"
#include "clickhouse-client/columns/low_cardinality_column.hpp"
#include "clickhouse-client/columns/string_columns.hpp"
#include "clickhouse-client/columns/time_zone.hpp"
#include "clickhouse-client/wire/byte_source.hpp"
#include "tests/support/services.hpp"

namespace clickhouse_client::columns {
namespace {

// POSTs the query over HTTP/1.0 (the server then closes after a plain, unchunked body) and
// returns the body; fails the test on a non-200 answer.
std::string QueryNative(const std::string& sql) {
  // The port and host come from the test services configuration. std::stoi throws if the port
  // value is not a number, and that aborts the test.
  const int port = std::stoi(testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT"));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, testsupport::ServiceValue("CLICKHOUSE_HOST").c_str(), &addr.sin_addr);
  // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a void function. A failed
  // socket or connect therefore continues, and the header checks below report the failure.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Content-Length tells the server where the SQL body ends. default_format=Native makes the
  // result come back as Native blocks, since the queries carry no FORMAT clause.
  const std::string request =
      "POST /?default_format=Native HTTP/1.0\r\nContent-Length: " + std::to_string(sql.size()) + "\r\n\r\n" + sql;
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string response;
  char buf[65536];
  // The loop reads until recv returns 0, meaning the server closed after the body, or a negative
  // error; a response cut short by an error is then judged by the header checks.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // The blank line ends the headers, and everything after it is the Native body handed to the
  // decoder.
  const auto head_end = response.find("\r\n\r\n");
  EXPECT_NE(head_end, std::string::npos);
  // The first 12 bytes are the protocol and status code. The whole response is streamed into the
  // failure message, so the server's error text shows.
  EXPECT_EQ(response.substr(0, 12), "HTTP/1.0 200") << response;
  return response.substr(head_end + 4);
}

// Decodes exactly one block and checks that nothing follows it. On failure it returns an empty
// Block, so a caller's ASSERT on rows fails instead of the test touching missing columns.
Block DecodeOne(const std::string& body) {
  wire::MemorySource src(body);
  wire::Reader reader(src);
  auto block = ReadBlock(reader, BlockOptions{});
  EXPECT_TRUE(block.has_value()) << block.error().Message();
  // This fails when the body holds more than one block or has stray bytes after the first.
  EXPECT_TRUE(reader.AtEnd().value());
  return block ? std::move(*block) : Block{};
}

// Renders every row through ValueAt and DebugString, so that whole columns compare as lists of
// strings.
std::vector<std::string> Cells(const Column& c) {
  std::vector<std::string> out;
  for (std::size_t r = 0; r < c.Size(); ++r) out.push_back(c.ValueAt(r).DebugString());
  return out;
}

TEST(NativeBlockFromServer, ScalarTypesMatchTheServersValues) {
  REQUIRE_SERVICES();
  const Block block = DecodeOne(
      QueryNative("SELECT toInt8(-8) AS i8, toInt16(-16) AS i16, toInt32(-32) AS i32, toInt64(-64) AS i64, "
                  "toUInt8(200) AS u8, toUInt16(65535) AS u16, toUInt32(4294967295) AS u32, "
                  "toUInt64(18446744073709551615) AS u64, toFloat32(1.5) AS f32, toFloat64(-2.25) AS f64, "
                  "'h\\xC3\\xA9llo' AS s, toFixedString('ab', 4) AS fs, toDecimal32(12.5, 2) AS d32, "
                  "toDecimal64(-1234567.891, 3) AS d64, toDecimal128('-123456789012345678901234.5678', 4) AS d128, "
                  "CAST('0.05' AS Decimal(10, 2)) AS dd, toDate('2024-01-31') AS d, "
                  "toUUID('550e8400-e29b-41d4-a716-446655440000') AS u, "
                  "CAST('b' AS Enum8('a' = 1, 'b' = -2)) AS e8, CAST('y' AS Enum16('x' = 1000, 'y' = -1000)) AS e16"));
  // Every expression is a constant with no FROM clause, so the server returns exactly one row.
  ASSERT_EQ(block.rows, 1u);
  struct Expect {
    std::string name, type, cell;
  };
  // Entries follow the SELECT order. The type strings are what the server reports, for example
  // toDecimal32(12.5, 2) comes back as Decimal(9, 2), and Enum members come back listed by value,
  // negative first.
  const std::vector<Expect> expected = {
      {"i8", "Int8", "-8"},
      {"i16", "Int16", "-16"},
      {"i32", "Int32", "-32"},
      {"i64", "Int64", "-64"},
      {"u8", "UInt8", "200"},
      {"u16", "UInt16", "65535"},
      {"u32", "UInt32", "4294967295"},
      {"u64", "UInt64", "18446744073709551615"},
      {"f32", "Float32", "1.500000"},
      {"f64", "Float64", "-2.250000"},
      {"s", "String", "'h\xC3\xA9llo'"},
      {"fs", "FixedString(4)", std::string("'ab\0\0'", 6)},
      {"d32", "Decimal(9, 2)", "12.50"},
      {"d64", "Decimal(18, 3)", "-1234567.891"},
      {"d128", "Decimal(38, 4)", "-123456789012345678901234.5678"},
      {"dd", "Decimal(10, 2)", "0.05"},
      {"d", "Date", "2024-01-31T00:00:00Z"},
      {"u", "UUID", "550e8400-e29b-41d4-a716-446655440000"},
      {"e8", "Enum8('b' = -2, 'a' = 1)", "b"},
      {"e16", "Enum16('y' = -1000, 'x' = 1000)", "y"},
  };
  ASSERT_EQ(block.columns.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(block.columns[i].name, expected[i].name);
    EXPECT_EQ(block.columns[i].type_name, expected[i].type);
    EXPECT_EQ(block.columns[i].column->ValueAt(0).DebugString(), expected[i].cell);
  }
  // Index 11 is fs in the SELECT list. The static_cast relies on CreateColumn having built a
  // FixedStringColumn for FixedString, and At(0) must keep the two padding zero bytes.
  const auto& fs = static_cast<const FixedStringColumn&>(*block.columns[11].column);
  EXPECT_EQ(fs.At(0).size(), 4u);
  // The largest UInt64 must come back unchanged through AsUInt, with no sign conversion on the
  // way.
  EXPECT_EQ(block.columns[7].column->ValueAt(0).AsUInt(), 18446744073709551615ULL);
  EXPECT_EQ(block.columns[0].column->ValueAt(0).AsInt(), -8);
  // Decimal and UUID cells keep their own value kinds rather than being turned into numbers or
  // strings.
  EXPECT_EQ(block.columns[12].column->ValueAt(0).kind(), Value::Kind::kDecimal);
  EXPECT_EQ(block.columns[17].column->ValueAt(0).kind(), Value::Kind::kUUID);
}

TEST(NativeBlockFromServer, NullableLowCardinalityAndArraysOverManyRows) {
  REQUIRE_SERVICES();
  const Block block = DecodeOne(
      QueryNative("SELECT number, if(number % 2 = 0, NULL, toString(number)) AS ns, "
                  "toLowCardinality(toString(number % 3)) AS lc, "
                  "toLowCardinality(if(number = 1, NULL, toNullable(toString(number % 2)))) AS lcn, "
                  "range(number) AS r, CAST([toString(number % 2), 'z'] AS Array(LowCardinality(String))) AS alc, "
                  "[[number], [], [number, NULL]] AS nested, (number, toString(number), NULL) AS t "
                  "FROM system.numbers LIMIT 5"));
  // LIMIT 5 over system.numbers gives number 0 to 4, one per row.
  ASSERT_EQ(block.rows, 5u);
  const std::vector<std::string> types = {"UInt64",
                                          "Nullable(String)",
                                          "LowCardinality(String)",
                                          "LowCardinality(Nullable(String))",
                                          "Array(UInt64)",
                                          "Array(LowCardinality(String))",
                                          "Array(Array(Nullable(UInt64)))",
                                          "Tuple(UInt64, String, Nullable(Nothing))"};
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(block.columns[i].type_name, types[i]);
  // ns is NULL for even numbers, so rows 0, 2 and 4 are NULL.
  EXPECT_EQ(Cells(*block.columns[1].column), (std::vector<std::string>{"NULL", "'1'", "NULL", "'3'", "NULL"}));
  EXPECT_EQ(Cells(*block.columns[2].column), (std::vector<std::string>{"'0'", "'1'", "'2'", "'0'", "'1'"}));
  // For lcn, row 1 is forced to NULL, and the other rows are number % 2 as text.
  EXPECT_EQ(Cells(*block.columns[3].column), (std::vector<std::string>{"'0'", "NULL", "'0'", "'1'", "'0'"}));
  EXPECT_EQ(Cells(*block.columns[4].column),
            (std::vector<std::string>{"[]", "[0]", "[0, 1]", "[0, 1, 2]", "[0, 1, 2, 3]"}));
  EXPECT_EQ(Cells(*block.columns[5].column),
            (std::vector<std::string>{"['0', 'z']", "['1', 'z']", "['0', 'z']", "['1', 'z']", "['0', 'z']"}));
  // Row 3 holds [[3], [], [3, NULL]]; the inner NULL survives through Array(Array(Nullable)).
  EXPECT_EQ(block.columns[6].column->ValueAt(3).DebugString(), "[[3], [], [3, NULL]]");
  EXPECT_EQ(block.columns[7].column->ValueAt(2).DebugString(), "(2, '2', NULL)");
  // NullableColumn::ValueAt marks the values it passes through as references, while a plain
  // LowCardinality cell is not marked.
  EXPECT_TRUE(block.columns[1].column->ValueAt(1).IsReference());
  EXPECT_FALSE(block.columns[2].column->ValueAt(1).IsReference());

  // Typed access reads the same data without going through dynamic values.
  const auto& numbers = static_cast<const FixedColumn<std::uint64_t>&>(*block.columns[0].column);
  EXPECT_EQ(std::vector<std::uint64_t>(numbers.Data().begin(), numbers.Data().end()),
            (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  const auto& lc = static_cast<const LowCardinalityColumn&>(*block.columns[2].column);
  // The dictionary holds the distinct strings. Indexes()[4] selects the entry for row 4, whose
  // value is 4 % 3, that is '1'.
  const auto& dict = static_cast<const StringColumn&>(lc.Dictionary());
  EXPECT_EQ(dict.At(lc.Indexes()[4]), "1");
}

TEST(NativeBlockFromServer, DateTimeZonesAsTheServerSendsThem) {
  REQUIRE_SERVICES();
  // Over HTTP (revision 0) the server drops the zone of a top-level DateTime and keeps nested
  // ones; a column without a zone shows in the server's zone.
  const Block block =
      DecodeOne(QueryNative("SELECT toDateTime('2024-01-31 13:05:09', 'Europe/Moscow') AS top, "
                            "[toDateTime('2024-01-31 13:05:09', 'Asia/Tokyo')] AS nested, timezone() AS tz"));
  // Column 2 is timezone(), the server's own zone name, read typed from a String column.
  const std::string server_zone = std::string(static_cast<const StringColumn&>(*block.columns[2].column).At(0));
  EXPECT_EQ(block.columns[0].type_name, "DateTime");
  // The nested DateTime keeps its zone in the type name, and CreateColumn looks it up through
  // TimeZone::Find.
  EXPECT_EQ(block.columns[1].type_name, "Array(DateTime('Asia/Tokyo'))");

  const Value nested = block.columns[1].column->ValueAt(0).AsList().at(0);
  EXPECT_EQ(nested.AsTime().zone->name(), "Asia/Tokyo");
  // Formatted in its own zone, the nested value reads back as the local time written in the query.
  EXPECT_EQ(FormatDateTime(nested.AsTime()), "2024-01-31 13:05:09");

  // Decoded with the server's zone, the top-level value is the same instant.
  wire::MemorySource src(QueryNative("SELECT toDateTime('2024-01-31 13:05:09', 'Europe/Moscow') AS top"));
  wire::Reader reader(src);
  BlockOptions options;
  // The top-level column arrives as plain DateTime, so this option decides which zone its values
  // are shown in instead of UTC.
  options.server_time_zone = server_zone;
  auto again = ReadBlock(reader, options).value();
  const TimePoint top = again.columns[0].column->ValueAt(0).AsTime();
  EXPECT_EQ(top.seconds, 1706695509);  // 2024-01-31 10:05:09 UTC
  EXPECT_EQ(top.zone->name(), server_zone == "UTC" ? "UTC" : server_zone);
}

TEST(NativeBlockFromServer, LargeResultsSpanSeveralBlocks) {
  REQUIRE_SERVICES();
  const std::string body = QueryNative(
      "SELECT number, toString(number) AS s, if(number % 7 = 0, NULL, number) AS n "
      "FROM system.numbers LIMIT 200000");
  wire::MemorySource src(body, 4096);  // small reads, as from a socket
  wire::Reader reader(src);
  std::uint64_t expected = 0;
  std::size_t blocks = 0;
  // The loop reads blocks until the stream ends. expected keeps counting across blocks, so each
  // block must continue exactly where the previous one stopped.
  while (!reader.AtEnd().value()) {
    auto block = ReadBlock(reader, BlockOptions{});
    ASSERT_TRUE(block.has_value()) << block.error().Message();
    ++blocks;
    const auto& s = static_cast<const StringColumn&>(*block->columns[1].column);
    for (std::size_t r = 0; r < block->rows; ++r, ++expected) {
      ASSERT_EQ(block->columns[0].column->ValueAt(r).AsUInt(), expected);
      ASSERT_EQ(s.At(r), std::to_string(expected));
      // n is NULL exactly at multiples of 7. The check goes through IsNullAt without building
      // values.
      ASSERT_EQ(block->columns[2].column->IsNullAt(r), expected % 7 == 0);
    }
  }
  EXPECT_EQ(expected, 200000u);
  // This fails if the server sent everything in one block, which would leave the multi-block path
  // unchecked.
  EXPECT_GT(blocks, 1u);
}

}  // namespace
}  // namespace clickhouse_client::columns
