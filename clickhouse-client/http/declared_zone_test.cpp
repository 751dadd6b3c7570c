// A revision-0 Native body (an HTTP answer of a server before 23.3) names a top-level
// DateTime('zone') column plain "DateTime" (src/Formats/NativeWriter.cpp); the declared type
// gives the zone back. The block below is that body's layout: no BlockInfo, no has-custom byte.
#include <gtest/gtest.h>

#include "clickhouse-client/columns/time_zone.hpp"
#include "clickhouse-client/http/declared_zone.hpp"

namespace clickhouse_client::http {
namespace {

// Column "at" of the given wire type with the seconds 1706706309 (2024-01-31 13:05:09 UTC) and 0.
columns::Block PlainDateTimeBlock(const std::string& wire_type) {
  std::string bytes = "\x01\x02";  // one column, two rows
  bytes += std::string(
      "\x02"
      "at",
      3);
  bytes += static_cast<char>(wire_type.size()) + wire_type;
  bytes += std::string("\x85\x45\xba\x65\x00\x00\x00\x00", 8);  // 1706706309, 0 as UInt32 LE
  auto source = wire::MemorySource(bytes);
  wire::Reader reader(source);
  columns::BlockOptions options;
  options.server_time_zone = "UTC";
  auto block = columns::ReadBlock(reader, options);
  EXPECT_TRUE(block) << block.error().Message();
  return block ? std::move(*block) : columns::Block{};
}

TEST(RestoreDeclaredZone, GivesAPlainDateTimeTheZoneItsDeclaredTypeNames) {
  struct Case {
    std::string wire_type, declared, want_type, want_first, want_second;
  };
  const std::vector<Case> cases = {
      {"DateTime", "DateTime('Asia/Kolkata')", "DateTime('Asia/Kolkata')", "2024-01-31 18:35:09",
       "1970-01-01 05:30:00"},
      {"DateTime", "DateTime('America/New_York')", "DateTime('America/New_York')", "2024-01-31 08:05:09",
       "1969-12-31 19:00:00"},
      // Nothing to restore: the declared type names no zone, or is no DateTime at all.
      {"DateTime", "DateTime", "DateTime", "2024-01-31 13:05:09", "1970-01-01 00:00:00"},
      {"DateTime", "UInt32", "DateTime", "2024-01-31 13:05:09", "1970-01-01 00:00:00"},
      {"DateTime", "Nullable(DateTime('Asia/Kolkata'))", "DateTime", "2024-01-31 13:05:09", "1970-01-01 00:00:00"},
      // A type that kept its zone on the wire is left as it is.
      {"DateTime('Asia/Tokyo')", "DateTime('Asia/Kolkata')", "DateTime('Asia/Tokyo')", "2024-01-31 22:05:09",
       "1970-01-01 09:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared + " for " + c.wire_type);
    columns::Block block = PlainDateTimeBlock(c.wire_type);
    ASSERT_EQ(block.columns.size(), 1u);
    ASSERT_TRUE(RestoreDeclaredZone(block.columns[0], c.declared));
    const columns::BlockColumn& column = block.columns[0];
    EXPECT_EQ(column.type_name, c.want_type);
    ASSERT_EQ(column.column->Size(), 2u);
    EXPECT_EQ(column.column->ValueAt(0).AsTime().seconds, 1706706309);
    EXPECT_EQ(columns::FormatDateTime(column.column->ValueAt(0).AsTime()), c.want_first);
    EXPECT_EQ(columns::FormatDateTime(column.column->ValueAt(1).AsTime()), c.want_second);
  }
}

TEST(RestoreDeclaredZone, AZoneTheTimeZoneDatabaseLacksIsAnError) {
  columns::Block block = PlainDateTimeBlock("DateTime");
  ASSERT_EQ(block.columns.size(), 1u);
  auto st = RestoreDeclaredZone(block.columns[0], "DateTime('Nowhere/Atlantis')");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("Nowhere/Atlantis"), std::string::npos) << st.error().Message();
  EXPECT_EQ(block.columns[0].type_name, "DateTime");
}

}  // namespace
}  // namespace clickhouse_client::http
