/*
 * Checks the exact text AppendNumberLiteral writes in each notation it chooses: plain decimal, the
 * exponent form once plain text would pass kMaxNumberLiteral, the bracketed product for
 * subnormals, and the error text for NaN and the infinities.
 */
#include "tools/clickhouse-sql/number_literal.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace clickhouse_sql {
namespace {

std::string Literal(double v) {
  std::string out;
  auto s = AppendNumberLiteral(out, v);
  // Failure is folded into the returned string, so one table compares successes and errors alike.
  return s ? out : "error: " + s.error().Message();
}

TEST(NumberLiteralTest, PlainWhileItFitsThenExponentThenAnExactProductForSubnormals) {
  // kMin is the smallest normal double; -kMin / 2 is subnormal and therefore takes the product
  // form.
  constexpr double kMin = std::numeric_limits<double>::min();
  struct Case {
    double value;
    std::string want;
  };
  // 1.2345678901234567e-302 would need 301 zeros after "0.", 320 characters and one past the
  // limit, so it switches to the exponent form, whose shortest round-trip digits end in 8.
  const std::vector<Case> cases = {
      {2024, "2024"},
      {2.5, "2.5"},
      {0.001, "0.001"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {-42.125, "-42.125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0, "0"},
      {-0.0, "-0"},
      {-1e300, "-1" + std::string(300, '0')},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      // 319 characters is the longest literal a server reads: "0." and 300 zeros and 17 digits.
      {1.2345678901234567e-301, "0." + std::string(300, '0') + "12345678901234567"},
      {1.2345678901234567e-302, "1.2345678901234568e-302"},
      {-1e-300, "-0." + std::string(299, '0') + "1"},
      {kMin, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "(9.113902524445497e-305 * 5.421010862427522e-20)"},
      {-kMin / 2, "(-2.0522684006491881e-289 * 5.421010862427522e-20)"},
      {std::numeric_limits<double>::quiet_NaN(), "error: cannot write the non-finite number NaN as an SQL literal"},
      {std::numeric_limits<double>::infinity(), "error: cannot write the non-finite number +Inf as an SQL literal"},
      {-std::numeric_limits<double>::infinity(), "error: cannot write the non-finite number -Inf as an SQL literal"},
  };
  for (const auto& c : cases) EXPECT_EQ(Literal(c.value), c.want) << c.value;
}

}  // namespace
}  // namespace clickhouse_sql
