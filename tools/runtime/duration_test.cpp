/*
 * Checks FormatDuration against a table of inputs and expected strings, covering each unit,
 * fraction trimming, zero-unit padding and a negative value.
 */
#include "tools/runtime/duration.hpp"

#include <gtest/gtest.h>

namespace rt {
namespace {

using namespace std::chrono;

TEST(FormatDuration, CompactUnits) {
  struct Case {
    nanoseconds in;
    const char* want;
  } cases[] = {
      {0ns, "0s"},       {999ns, "999ns"},
      {1500ns, "1.5µs"}, {1500us, "1.5ms"},
      {1200us, "1.2ms"}, {10s, "10s"},
      {30s, "30s"},      {65s, "1m5s"},
      {2h, "2h0m0s"},    {milliseconds(1500), "1.5s"},
      {-10s, "-10s"},    {hours(1) + minutes(2) + milliseconds(3), "1h2m0.003s"},
  };
  // Streaming c.want labels which row failed.
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace rt
