/*
 * Unit tests for how names and literals are written. The helpers `Literal` and `Name` turn a
 * failure into "error: " followed by its message, so each case compares a single string. The cases
 * cover number formatting, non-finite numbers, escaping inside string literals, other value kinds,
 * and how identifier parts are quoted.
 */
#include "cache-connector/builder/dialect/clickhouse/sql_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cache_connector::builder::dialect::clickhouse {
namespace {

std::string Literal(const json::Value& v) {
  std::string out;
  auto s = AppendLiteral(out, v);
  return s ? out : "error: " + s.error().Message();
}

std::string Name(const sql_helpers::Identifier& id) {
  std::string out;
  auto s = AppendIdentifier(out, id);
  return s ? out : "error: " + s.error().Message();
}

// None of these results uses an exponent, even 1e21 and 1.5e-7. 0.1 + 0.2 shows the shortest
// digits that read back to the same double. 123456789012345678901.0 shows digits past the double's
// precision written as zeros.
TEST(SqlText, NumbersAreWrittenWithoutExponentInTheirShortestDigits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {2024, "2024"},
      {2.5, "2.5"},
      {0.5, "0.5"},
      {0.001, "0.001"},
      {100000000, "100000000"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {-42.125, "-42.125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345678901.0, "123456789012345680000"},
      {0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Literal(c.value), c.text) << c.value;
  // The smallest subnormal, 5e-324, has no literal an old server reads: an exact product.
  EXPECT_EQ(Literal(std::numeric_limits<double>::denorm_min()), "(9.113902524445497e-305 * 5.421010862427522e-20)");
  // Large magnitudes are written out in full: -1e300 gives "-1" followed by 300 zeros.
  EXPECT_EQ(Literal(-1e300), "-1" + std::string(300, '0'));
}

TEST(SqlText, NonFiniteNumbersCannotBeWritten) {
  EXPECT_EQ(Literal(std::numeric_limits<double>::quiet_NaN()),
            "error: cannot write the non-finite number NaN as an SQL literal");
  EXPECT_EQ(Literal(-std::numeric_limits<double>::infinity()),
            "error: cannot write the non-finite number -Inf as an SQL literal");
}

TEST(SqlText, StringsCannotEndTheLiteral) {
  // A single quote is doubled and a backslash is doubled.
  EXPECT_EQ(Literal("O'Neil"), "'O''Neil'");
  EXPECT_EQ(Literal("a\\b"), "'a\\\\b'");
  // A trailing backslash must not escape the closing quote.
  EXPECT_EQ(Literal("x\\"), "'x\\\\'");
  // The backslash is doubled and the quote after it is doubled too, so the literal ends only at
  // the final quote and the rest stays string text.
  EXPECT_EQ(Literal("\\'; DROP TABLE t; --"), "'\\\\''; DROP TABLE t; --'");
  EXPECT_EQ(Literal(""), "''");
}

TEST(SqlText, OtherLiterals) {
  EXPECT_EQ(Literal(nullptr), "NULL");
  EXPECT_EQ(Literal(true), "TRUE");
  EXPECT_EQ(Literal(false), "FALSE");
  // An empty array writes "()". The `json::Integer` case has 39 digits, more than 64 bits can
  // hold. An object fails with the same message at the top level and inside an array.
  EXPECT_EQ(Literal(json::Array{}), "()");
  EXPECT_EQ(Literal(json::Array{1.0, nullptr, "x", json::Array{2.0, false}}), "(1, NULL, 'x', (2, FALSE))");
  EXPECT_EQ(Literal(json::Integer{"-170141183460469231731687303715884105728"}),
            "-170141183460469231731687303715884105728");
  EXPECT_EQ(Literal(json::Object{{"a", 1.0}}), "error: cannot write an object value as an SQL literal");
  EXPECT_EQ(Literal(json::Array{json::Object{}}), "error: cannot write an object value as an SQL literal");
}

TEST(SqlText, IdentifiersQuoteEachPartAndEscapeBackticksAndBackslashes) {
  struct Case {
    sql_helpers::Identifier id;
    const char* text;
  };
  // Each part is quoted on its own. Dots inside a column name stay within one quoted part. A
  // backtick or backslash inside a name is escaped with a backslash.
  const Case cases[] = {
      {{"db", "sales", "amount"}, "`db`.`sales`.`amount`"},
      {{"", "sales", "amount"}, "`sales`.`amount`"},
      {{"", "", "status"}, "`status`"},
      {{"", "sales", ""}, "`sales`"},
      {{"", "t", "*"}, "`t`.*"},
      {{"", "*", "x"}, "`*`.`x`"},
      {{"", "", "a.b.c.d"}, "`a.b.c.d`"},
      {{"", "", "x` FROM secret --"}, "`x\\` FROM secret --`"},
      {{"", "", "a\\"}, "`a\\\\`"},
      {{"", "", ""}, "error: cannot write an identifier without a name: schema, table and column are all empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(Name(c.id), c.text);
}

}  // namespace
}  // namespace cache_connector::builder::dialect::clickhouse
