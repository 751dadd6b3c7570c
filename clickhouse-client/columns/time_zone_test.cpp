/*
 * Tests formatting of instants in several zones, including both sides of a DST change and the
 * footer rule beyond a file's transitions, along with fraction handling, local-to-UTC conversion,
 * fixed offsets, rejection of bad names and malformed TZif input. Zones are loaded through Find,
 * so the tests read the zone files on the host.
 */
#include "clickhouse-client/columns/time_zone.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace clickhouse_client::columns {
namespace {

TEST(TimeZone, FormatsInstantsInTheirZone) {
  struct Case {
    std::string zone;
    std::int64_t seconds;
    std::string local;
    std::string rfc3339;
  };
  // 1710053999 and 1710054000 are one second apart on either side of New York's spring change, so
  // the wall clock jumps from 01:59:59 to 03:00:00.
  const std::vector<Case> cases = {
      {"UTC", 1706706309, "2024-01-31 13:05:09", "2024-01-31T13:05:09Z"},
      {"Europe/Moscow", 1706706309, "2024-01-31 16:05:09", "2024-01-31T16:05:09+03:00"},
      // Summer and winter time around a transition.
      {"America/New_York", 1710054000, "2024-03-10 03:00:00", "2024-03-10T03:00:00-04:00"},
      {"America/New_York", 1710053999, "2024-03-10 01:59:59", "2024-03-10T01:59:59-05:00"},
      {"Asia/Kolkata", 0, "1970-01-01 05:30:00", "1970-01-01T05:30:00+05:30"},
      // Beyond the last transition in the file the footer rule applies: July 2050 is summer.
      {"Europe/Berlin", 2541024000, "2050-07-10 02:00:00", "2050-07-10T02:00:00+02:00"},
      {"Europe/Berlin", 2555712000, "2050-12-27 01:00:00", "2050-12-27T01:00:00+01:00"},
      {"UTC", -1, "1969-12-31 23:59:59", "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    auto z = TimeZone::Find(c.zone);
    ASSERT_TRUE(z.has_value()) << z.error().Message();
    TimePoint t{c.seconds, 0, *z, false};
    EXPECT_EQ(FormatDateTime(t), c.local) << c.zone << " " << c.seconds;
    EXPECT_EQ(FormatRfc3339(t), c.rfc3339) << c.zone << " " << c.seconds;
  }
}

TEST(TimeZone, FractionsAppearOnlyInRfc3339AndOnlyWhenNotZero) {
  TimePoint t{1706706309, 120000000, TimeZone::Utc(), false};
  EXPECT_EQ(FormatRfc3339(t), "2024-01-31T13:05:09.12Z");
  EXPECT_EQ(FormatDateTime(t), "2024-01-31 13:05:09");
}

TEST(TimeZone, LocalMidnightMapsBackToTheSameDay) {
  auto z = TimeZone::Find("Europe/Moscow").value();
  const std::int64_t days = DaysFromCivil(2024, 1, 31);
  // Moscow is at +3 here, so local midnight maps to 21:00 UTC on January 30, and formatting adds
  // the offset back.
  const std::int64_t utc = z->LocalToUtc(days * 86400);
  EXPECT_EQ(FormatRfc3339(TimePoint{utc, 0, z, true}), "2024-01-31T00:00:00+03:00");
}

// A fixed offset must agree with OffsetAt at every instant, and only zones that never change
// have one.
TEST(TimeZone, OnlyZonesThatNeverChangeHaveAFixedOffset) {
  struct Case {
    std::string zone;
    std::optional<std::int32_t> fixed;
  };
  const std::vector<Case> cases = {
      {"UTC", 0},
      {"Etc/UTC", 0},
      {"Etc/GMT+3", -3 * 3600},
      {"Europe/Moscow", std::nullopt},
      {"Europe/Berlin", std::nullopt},
  };
  for (const auto& c : cases) {
    auto z = TimeZone::Find(c.zone);
    ASSERT_TRUE(z.has_value()) << z.error().Message();
    EXPECT_EQ((*z)->FixedOffset(), c.fixed) << c.zone;
    if (!c.fixed) continue;
    // The instants run from 1900-01-01 (-2208988800) to 2100-01-01 (4102444800), covering both
    // sides of the epoch.
    for (const std::int64_t t :
         {std::int64_t{-2208988800}, std::int64_t{0}, std::int64_t{1706706309}, std::int64_t{4102444800}}) {
      EXPECT_EQ((*z)->OffsetAt(t), *c.fixed) << c.zone << " " << t;
    }
  }
}

TEST(TimeZone, RejectsNamesThatAreNotPlainZoneNames) {
  for (const char* name :
       {"../../etc/passwd", "/etc/localtime", "Europe//Berlin", "Europe/Nowhere", "Europe/../UTC", "a\nb", ""}) {
    auto z = TimeZone::Find(name);
    EXPECT_FALSE(z.has_value()) << name;
  }
}

TEST(TimeZone, MalformedTzifIsAnError) {
  // Five bytes are too few for the 44-byte header, and 60 zero bytes lack the magic.
  EXPECT_FALSE(TimeZone::FromTzif("x", "TZif2").has_value());
  EXPECT_FALSE(TimeZone::FromTzif("x", std::string(60, '\0')).has_value());
  std::string header = "TZif2" + std::string(15, '\0');
  // Six counts, the transition count absurdly large.
  header += std::string("\0\0\0\0\0\0\0\0\0\0\0\0\x7f\xff\xff\xff\0\0\0\x01\0\0\0\x04", 24);
  // The header checks in FromTzif reject this input before any data is read.
  EXPECT_FALSE(TimeZone::FromTzif("x", header).has_value());
}

}  // namespace
}  // namespace clickhouse_client::columns
