/*
 * Tests of the aggregate row helpers, each building rows of client values by hand and passing them
 * through one helper. The results are compared either with expected values or with the JSON text.
 * The boolean test runs the walk-stopping rule on two row shapes, and the padding test checks
 * which columns are trimmed by their type name. The JSON tests cover NaN and infinity, decimals
 * kept as text, wide integers kept digit for digit in cells, arrays and row objects, and the null
 * list of an empty result.
 */
#include "internal/database-clickhouse/plugin-use-case/aggregate_rows.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace database_clickhouse::plugin_use_case {
namespace {

using clickhouse_client::ColumnInfo;
using clickhouse_client::columns::Value;

TEST(AggregateRows, SingleByteBooleansFollowTheFirstRows) {
  // Two UInt8 columns wrapped in Nullable and LowCardinality sit beside a signed Int8. Column b
  // keeps its Int values in every case, so only the UInt8 columns are turned.
  const std::vector<ColumnInfo> columns = {{"a", "Nullable(UInt8)"}, {"b", "Int8"}, {"c", "LowCardinality(UInt8)"}};
  struct Case {
    const char* name;
    std::vector<AggregateRow> rows;
    std::vector<AggregateRow> want;
  };
  // In the first case, row one replaces UInt(2) by true and UInt(0) by false, so the walk goes on
  // and turns row two's 7 into true while its NULL stays. In the second case, row one holds only
  // NULLs in the UInt8 columns, nothing is replaced, and row two keeps its UInt(1) values.
  const Case cases[] = {
      {"a first row with a byte turns every later row",
       {{Value::UInt(2).MarkReference(), Value::Int(1), Value::UInt(0)},
        {Value::Null(), Value::Int(0), Value::UInt(7)}},
       {{Value::Bool(true), Value::Int(1), Value::Bool(false)}, {Value::Null(), Value::Int(0), Value::Bool(true)}}},
      {"a first row without one stops the walk",
       {{Value::Null(), Value::Int(1), Value::Null()}, {Value::UInt(1).MarkReference(), Value::Int(0), Value::UInt(1)}},
       {{Value::Null(), Value::Int(1), Value::Null()},
        {Value::UInt(1).MarkReference(), Value::Int(0), Value::UInt(1)}}},
  };
  // Taking each case by value gives a mutable copy, so BooleansFromSingleBytes can change c.rows
  // although the case array is const.
  for (auto c : cases) {
    BooleansFromSingleBytes(columns, c.rows);
    EXPECT_EQ(c.rows, c.want) << c.name;
  }
}

TEST(AggregateRows, FixedStringsLoseTheirPadding) {
  // The type name is matched even inside Nullable. Column s is a plain String, so its trailing NUL
  // in "x\0" is kept.
  const std::vector<ColumnInfo> columns = {{"f", "FixedString(3)"}, {"n", "Nullable(FixedString(2))"}, {"s", "String"}};
  std::vector<AggregateRow> rows = {
      {Value::String(std::string("a\0\0", 3)), Value::String(std::string("\0\0", 2)).MarkReference(),
       Value::String(std::string("x\0", 2))},
      {Value::String("abc"), Value::Null(), Value::String("")},
  };
  TrimFixedStrings(columns, rows);
  EXPECT_EQ(rows[0][0], Value::String("a"));
  // A value made only of padding trims down to the empty string.
  EXPECT_EQ(rows[0][1], Value::String(""));
  EXPECT_EQ(rows[0][2], Value::String(std::string("x\0", 2)));
  EXPECT_EQ(rows[1][0], Value::String("abc"));
  EXPECT_TRUE(rows[1][1].IsNull());
}

TEST(AggregateRows, CellsAsJson) {
  EXPECT_EQ(AggregateCellJson(Value::Text(Value::Kind::kDecimal, "12.50")), json::Value("12.50"));
  // NaN and negative infinity both become JSON null rather than failing.
  EXPECT_EQ(AggregateCellJson(Value::Float64(std::numeric_limits<double>::quiet_NaN())), json::Value(nullptr));
  EXPECT_EQ(AggregateCellJson(Value::Float32(-std::numeric_limits<float>::infinity())), json::Value(nullptr));
  // The float is written as 0.1, not with the digits its widening to double would show.
  EXPECT_EQ(json::ToJson(AggregateCellJson(Value::Float32(0.1f))), "0.1");
  EXPECT_EQ(AggregateCellJson(Value::Array({Value::Int(1), Value::Null()})),
            json::Value(json::Array{json::Value(std::int64_t{1}), nullptr}));
  // Small wide-integer text compares equal to a JSON int64 value.
  EXPECT_EQ(AggregateCellJson(Value::Text(Value::Kind::kBigInt, "-5")), json::Value(std::int64_t{-5}));
}

TEST(AggregateRows, WideIntegersKeepEveryDigit) {
  // These values lie past the 64-bit ranges, so they pass only if the digits are written as they
  // came, without going through a double or int64.
  const std::vector<std::string> digits = {
      "18446744073709551615",                                                            // UInt64 range still
      "18446744073709551616",                                                            // just past it
      "-9223372036854775809",                                                            // just below Int64
      "170141183460469231731687303715884105727",                                         // Int128 max
      "-170141183460469231731687303715884105728",                                        // Int128 min
      "115792089237316195423570985008687907853269984665640564039457584007913129639935",  // UInt256 max
  };
  for (const auto& d : digits) {
    const Value cell = Value::Text(Value::Kind::kBigInt, d);
    EXPECT_EQ(json::ToJson(AggregateCellJson(cell)), d);
    EXPECT_EQ(json::ToJson(AggregateCellJson(Value::Array({cell}))), "[" + d + "]");
  }
  auto objects = AggregateRowObjects({{"n", "Int128"}},
                                     {{Value::Text(Value::Kind::kBigInt, "-170141183460469231731687303715884105728")}});
  ASSERT_TRUE(objects.has_value());
  EXPECT_EQ(json::ToJson(json::Value((*objects)[0])), R"({"n":-170141183460469231731687303715884105728})");
}

TEST(AggregateRows, RowObjectsAreAbsentForAnEmptyResult) {
  // An empty row list gives nullopt even when columns are known.
  EXPECT_FALSE(AggregateRowObjects({{"a", "UInt8"}}, {}).has_value());
  auto objects = AggregateRowObjects({{"b", "String"}, {"a", "Int64"}}, {{Value::String("x"), Value::Int(3)}});
  ASSERT_TRUE(objects.has_value());
  // Columns given in the order b, a still come out with a before b in the object text.
  EXPECT_EQ(json::ToJson(json::Value((*objects)[0])), R"({"a":3,"b":"x"})");
}

}  // namespace
}  // namespace database_clickhouse::plugin_use_case
