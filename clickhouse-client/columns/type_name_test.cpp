/*
 * Tests ParseType from three sides: a table of names checked for their TypeCode, FixedWidth and
 * kept text, names whose inner details must survive parsing, and malformed or unknown names that
 * must fail with a message holding a given fragment. Each table runs through one loop, so a new
 * name is one more row. Alias rows check the resolved layout: IntervalSecond is kInt64,
 * SimpleAggregateFunction(f, T) is T, Point is a Tuple and MultiPolygon an Array.
 */
#include "clickhouse-client/columns/type_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clickhouse_client::columns {
namespace {

// The width column is FixedWidth(): 0 for variable or composite layouts, and for Decimal it
// follows precision, so precision 9 gives 4 bytes, 18 gives 8, 38 gives 16 and Decimal256 gives
// 32.
TEST(TypeName, ParsesEveryKindOfTypeName) {
  struct Case {
    std::string text;
    TypeCode code;
    std::size_t width;
  };
  const std::vector<Case> cases = {
      {"Int8", TypeCode::kInt8, 1},
      {"UInt256", TypeCode::kUInt256, 32},
      {"Bool", TypeCode::kBool, 1},
      {"FixedString(16)", TypeCode::kFixedString, 16},
      {"Decimal(9, 2)", TypeCode::kDecimal, 4},
      {"Decimal(18, 4)", TypeCode::kDecimal, 8},
      {"Decimal(38, 10)", TypeCode::kDecimal, 16},
      {"Decimal256(20)", TypeCode::kDecimal, 32},
      {"DateTime", TypeCode::kDateTime, 4},
      {"DateTime64(3)", TypeCode::kDateTime64, 8},
      {"Date32", TypeCode::kDate32, 4},
      {"IPv6", TypeCode::kIPv6, 16},
      {"UUID", TypeCode::kUUID, 16},
      {"Nothing", TypeCode::kNothing, 0},
      {"IntervalSecond", TypeCode::kInt64, 8},
      {"SimpleAggregateFunction(sum, UInt64)", TypeCode::kUInt64, 8},
      {"SimpleAggregateFunction(quantiles(0.5, 0.9), Array(Float64))", TypeCode::kArray, 0},
      {"SimpleAggregateFunction(anyLast, Nullable(String))", TypeCode::kNullable, 0},
      {"Map(String, Array(Nullable(Decimal(10, 2))))", TypeCode::kMap, 0},
      {"LowCardinality(Nullable(String))", TypeCode::kLowCardinality, 0},
      {"Variant(String, UInt64)", TypeCode::kVariant, 0},
      {"Dynamic", TypeCode::kDynamic, 0},
      {"Dynamic(max_types=8)", TypeCode::kDynamic, 0},
      {"JSON(max_dynamic_paths = 10, a.b UInt32, SKIP c)", TypeCode::kJSON, 0},
      {"Object('json')", TypeCode::kUnreadable, 0},
      {"Time", TypeCode::kTime, 4},
      {"Time64(3)", TypeCode::kTime64, 8},
      {"BFloat16", TypeCode::kBFloat16, 2},
      {"AggregateFunction(uniq, UInt64)", TypeCode::kAggregateFunction, 0},
      {"AggregateFunction(quantiles(0.5, 0.9), Nullable(Float64))", TypeCode::kAggregateFunction, 0},
      {"QBit(Float32, 8)", TypeCode::kUnreadable, 0},
      {"Geometry", TypeCode::kUnreadable, 0},
      {"Point", TypeCode::kTuple, 0},
      {"MultiPolygon", TypeCode::kArray, 0},
  };
  for (const auto& c : cases) {
    auto t = ParseType(c.text);
    // ASSERT ends the test at the first name that fails to parse and prints the parser's message
    // with it.
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error().Message();
    EXPECT_EQ((*t)->code, c.code) << c.text;
    EXPECT_EQ((*t)->FixedWidth(), c.width) << c.text;
    // name keeps the text exactly as given even when an alias resolves, so "IntervalSecond" stays
    // the name of a kInt64 type.
    EXPECT_EQ((*t)->name, c.text);
  }
}

// The inner element of a Nullable keeps its own precision, zone and name text, separate from the
// outer name.
TEST(TypeName, KeepsZonesEnumLiteralsAndElementNames) {
  auto dt = ParseType("Nullable(DateTime64(6, 'America/New_York'))").value();
  ASSERT_EQ(dt->code, TypeCode::kNullable);
  EXPECT_EQ(dt->elements[0]->precision, 6);
  EXPECT_EQ(dt->elements[0]->time_zone, "America/New_York");
  EXPECT_EQ(dt->elements[0]->name, "DateTime64(6, 'America/New_York')");

  auto e = ParseType(R"(Enum8('a\'b' = -128, 'x\\y' = 0, 'c,d)' = 127, '\x41' = 5))").value();
  ASSERT_EQ(e->enum_items.size(), 4u);
  EXPECT_EQ(e->enum_items[0], (std::pair<std::string, std::int16_t>{"a'b", -128}));
  EXPECT_EQ(e->enum_items[1].first, "x\\y");
  EXPECT_EQ(e->enum_items[2].first, "c,d)");
  EXPECT_EQ(e->enum_items[3].first, "A");

  // Backquotes around a name are removed, and Nested(a Int8, b String) becomes an Array of a Tuple
  // that keeps the names a and b.
  auto t = ParseType("Tuple(id UInt64, `odd name` Array(String), n Nested(a Int8, b String))").value();
  EXPECT_EQ(t->element_names, (std::vector<std::string>{"id", "odd name", "n"}));
  const auto& nested = t->elements[2];
  ASSERT_EQ(nested->code, TypeCode::kArray);
  EXPECT_EQ(nested->elements[0]->code, TypeCode::kTuple);
  EXPECT_EQ(nested->elements[0]->element_names, (std::vector<std::string>{"a", "b"}));

  // An unnamed Tuple leaves element_names empty rather than filling it with blanks.
  auto plain = ParseType("Tuple(UInt8, String)").value();
  EXPECT_TRUE(plain->element_names.empty());
  auto decimal = ParseType("Decimal(10, 2)").value();
  EXPECT_EQ(decimal->precision, 10);
  EXPECT_EQ(decimal->scale, 2);
}

// A case passes when the error message contains its fragment anywhere, so messages may carry more
// text around it.
TEST(TypeName, RejectsMalformedAndUnknownNamesClearly) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  // Two hundred nested Array( levels, well past the default max_depth of 64 in TypeParseLimits.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "Array(";
  deep += "UInt8";
  for (int i = 0; i < 200; ++i) deep += ")";
  // Decimal(10, 11) fails because scale exceeds precision, and an unknown inner name is reported
  // with its arguments, as Foo(1).
  const std::vector<Case> cases = {
      {"Strin", "unknown type \"Strin\""},
      {"Time64(10)", "precision"},
      {"Time(3)", "takes no arguments"},
      {"Array(Foo(1))", "unknown type \"Foo(1)\""},
      {"Array(UInt8", "expected ')'"},
      {"Nullable(Array(UInt8))", "Nullable cannot hold"},
      {"FixedString(0)", "length"},
      {"FixedString(abc)", "length"},
      {"Decimal(80, 2)", "precision"},
      {"Decimal(10, 11)", "precision"},
      {"DateTime64(10)", "precision"},
      {"Enum8('a' = 300)", "out of range"},
      {"Enum8('unterminated = 1)", "unterminated"},
      {"Map(String)", "wrong number of arguments"},
      {"UInt8(3)", "takes no arguments"},
      {"", "expected a name"},
      {"UInt8 trailing", "unexpected text"},
      {deep, "nesting deeper"},
  };
  for (const auto& c : cases) {
    auto t = ParseType(c.text);
    ASSERT_FALSE(t.has_value()) << c.text;
    EXPECT_NE(t.error().Message().find(c.message_part), std::string::npos) << c.text << " -> " << t.error().Message();
  }
}

}  // namespace
}  // namespace clickhouse_client::columns
