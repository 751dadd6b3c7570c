/*
 * Checks the exact LIMIT and OFFSET text for ordinary, unbounded and overflowing inputs.
 */
#include "tools/clickhouse-sql/row_range.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace clickhouse_sql {
namespace {

TEST(RowRangeTest, LimitAndOffsetNeverAddUpPastTheSignedRange) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};  // -1 read as unsigned
  struct Case {
    std::uint64_t limit, offset;
    std::string want;
  };
  // With offset 10 and a limit of kAll or 0 the limit becomes 2^63 - 1 - 10 = 9223372036854775797;
  // an offset of kAll is clamped to kMaxRowEnd, which leaves a limit of 0.
  const std::vector<Case> cases = {
      {0, 0, ""},
      {10, 0, " LIMIT 10"},
      {10, 20, " LIMIT 10 OFFSET 20"},
      {kAll, 0, " LIMIT 9223372036854775807"},
      {kAll, 10, " LIMIT 9223372036854775797 OFFSET 10"},
      {0, 10, " LIMIT 9223372036854775797 OFFSET 10"},
      {kMaxRowEnd, 1, " LIMIT 9223372036854775806 OFFSET 1"},
      {kMaxRowEnd - 1, 1, " LIMIT 9223372036854775806 OFFSET 1"},
      {5, kMaxRowEnd - 5, " LIMIT 5 OFFSET 9223372036854775802"},
      {6, kMaxRowEnd - 5, " LIMIT 5 OFFSET 9223372036854775802"},
      {10, kAll, " LIMIT 0 OFFSET 9223372036854775807"},
      {0, kAll, " LIMIT 0 OFFSET 9223372036854775807"},
  };
  for (const auto& c : cases) {
    std::string out;
    // A fresh string for each case, so earlier output never leaks into the comparison.
    AppendRowRange(out, c.limit, c.offset);
    EXPECT_EQ(out, c.want) << c.limit << " " << c.offset;
  }
}

}  // namespace
}  // namespace clickhouse_sql
