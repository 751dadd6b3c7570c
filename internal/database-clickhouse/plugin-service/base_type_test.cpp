/*
 * Table-driven checks of DetectBaseType, covering wrappers other than Nullable, the Time types and
 * malformed names. They also check ExcludeType's match-anywhere rule, ToString's fallback for raw
 * enum values, and ExcludeValue. ExcludeValue must drop only non-finite floats that carry
 * MarkReference.
 */
#include "internal/database-clickhouse/plugin-service/base_type.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace database_clickhouse::plugin_service {
namespace {

using plugin_protocol::ColumnType;

TEST(DetectBaseTypeTest, MapsServerTypeNames) {
  // The LowCardinality cases hold because only a Nullable wrapper is looked through.
  // "LowCardinality(Nullable(Int32))" reduces to "Int32)", which misses the table. The last two
  // names, "Nullable(" and the empty name, check that malformed input still gives String rather
  // than failing.
  const std::vector<std::pair<std::string, ColumnType>> cases = {
      {"Nullable(Int32)", ColumnType::Number},
      {"DateTime64(3, 'UTC')", ColumnType::Date},
      {"Nullable(DateTime64(3))", ColumnType::Date},
      {"DateTime('Europe/Moscow')", ColumnType::Date},
      {"Date", ColumnType::Date},
      {"Date32", ColumnType::Date},
      {"Decimal(18, 4)", ColumnType::Number},
      {"Nullable(Decimal(10, 2))", ColumnType::Number},
      {"UInt64", ColumnType::Number},
      {"Float32", ColumnType::Number},
      {"LowCardinality(String)", ColumnType::String},
      {"LowCardinality(Nullable(String))", ColumnType::String},
      {"LowCardinality(Nullable(Int32))", ColumnType::String},
      {"Bool", ColumnType::String},
      {"Int128", ColumnType::String},
      {"FixedString(4)", ColumnType::String},
      {"BFloat16", ColumnType::Number},
      {"Nullable(BFloat16)", ColumnType::Number},
      {"Time", ColumnType::String},
      {"Time64(3)", ColumnType::String},
      {"Nullable(Time64(6))", ColumnType::String},
      {"JSON", ColumnType::String},
      {"AggregateFunction(sum, UInt64)", ColumnType::String},
      {"Dynamic", ColumnType::String},
      {"QBit(Float32, 8)", ColumnType::String},
      {"Nullable(", ColumnType::String},
      {"", ColumnType::String},
  };
  // The name is streamed into each expectation so that a failure shows which case broke.
  for (const auto& [name, want] : cases) EXPECT_EQ(DetectBaseType(name), want) << name;
}

TEST(ExcludeTypeTest, ExcludesArraysAndTuplesAnywhere) {
  EXPECT_TRUE(ExcludeType("Array(UInt8)"));
  EXPECT_TRUE(ExcludeType("Tuple(a UInt8)"));
  // Excluded even though the outer type is a Map, because the search finds "Array" inside its
  // arguments.
  EXPECT_TRUE(ExcludeType("Map(String, Array(UInt8))"));
  // The same Map without an Array or Tuple inside is kept.
  EXPECT_FALSE(ExcludeType("Map(String, UInt8)"));
  EXPECT_FALSE(ExcludeType("Nullable(String)"));
}

TEST(ColumnTypeTest, ToStringGivesStringOutsideKnownValues) {
  // Only these three enumerators have their own text; the loop below checks the "string" fallback.
  EXPECT_EQ(plugin_protocol::ToString(ColumnType::Number), "int");
  EXPECT_EQ(plugin_protocol::ToString(ColumnType::Date), "timestamp");
  EXPECT_EQ(plugin_protocol::ToString(ColumnType::Boolean), "bool");
  // Each raw value here is cast straight to the enum and must print as "string".
  for (std::int64_t v : {0, 4, -1}) EXPECT_EQ(plugin_protocol::ToString(static_cast<ColumnType>(v)), "string") << v;
}

}  // namespace
}  // namespace database_clickhouse::plugin_service

#include "internal/database-clickhouse/plugin-service/exclude_value.hpp"

namespace database_clickhouse::plugin_service {
namespace {

using clickhouse_client::columns::Value;

TEST(ExcludeValueTest, OnlyNonFiniteFloatsBehindANullable) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // NaN and both infinities count once the value carries MarkReference, for Float64 and Float32
  // alike.
  EXPECT_TRUE(ExcludeValue(Value::Float64(nan).MarkReference()));
  EXPECT_TRUE(ExcludeValue(Value::Float64(-inf).MarkReference()));
  EXPECT_TRUE(ExcludeValue(Value::Float32(static_cast<float>(inf)).MarkReference()));
  // The same non-finite values without MarkReference are kept.
  EXPECT_FALSE(ExcludeValue(Value::Float64(nan)));
  EXPECT_FALSE(ExcludeValue(Value::Float32(static_cast<float>(nan))));
  // A finite float is kept even with MarkReference.
  EXPECT_FALSE(ExcludeValue(Value::Float64(1.5).MarkReference()));
  // Null and a string spelled "NaN" are never excluded: only float values are examined.
  EXPECT_FALSE(ExcludeValue(Value::Null()));
  EXPECT_FALSE(ExcludeValue(Value::String("NaN").MarkReference()));
}

}  // namespace
}  // namespace database_clickhouse::plugin_service
