// Number literals read by the real server: each must parse and come back as the very double
// it was written from, also where the old test server refuses the plain notation (subnormals,
// texts longer than its literal limit).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/clickhouse_http.hpp"
#include "tests/support/services.hpp"
#include "tools/clickhouse-sql/number_literal.hpp"

namespace clickhouse_sql {
namespace {

TEST(NumberLiteralOnServer, EveryFiniteDoubleReadsBackExactly) {
  REQUIRE_SERVICES();
  using Limits = std::numeric_limits<double>;
  const std::vector<double> values = {
      0,
      0.1 + 0.2,
      1e21,
      -1e300,
      Limits::max(),
      Limits::lowest(),
      1.2345678901234567e-301,  // plain, 319 characters
      1.2345678901234567e-302,  // plain would be 320 characters
      Limits::min(),
      Limits::denorm_min(),
      -Limits::denorm_min(),
      Limits::min() / 3,
      -Limits::min() * (1 - Limits::epsilon()),  // the largest subnormal, negated
  };
  for (const double v : values) {
    std::string literal;
    ASSERT_TRUE(AppendNumberLiteral(literal, v));
    // The server writes the value back in its own round-trip digits.
    auto answer = testsupport::ClickHouseHttpQuery("SELECT toString(" + literal + ") FORMAT TabSeparatedRaw");
    ASSERT_TRUE(answer) << literal << ": " << answer.error().Message();
    std::string text = *answer;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    double back = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(res.ec, std::errc()) << literal << " came back as " << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v))
        << literal << " came back as " << text;
  }
}

}  // namespace
}  // namespace clickhouse_sql
