/*
 * Tests the lenient converters against fixed expectations. A table of literals runs through the
 * signed or unsigned integer parser at a given width, and the exact error texts are pinned.
 * Further tests cover the accepted boolean words and conversions of tree values between types,
 * including errors that name the key. Each table row is wrapped in SCOPED_TRACE so that a failure
 * shows its input.
 */
#include "tools/config-loader/convert.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace config_loader {
namespace {

// One row of the integer table. The expected value is a long double so that a single field can
// hold both the unsigned 64-bit maximum and the signed 64-bit minimum.
struct IntegerCase {
  std::string text;
  bool is_signed;
  int bits;
  std::optional<long double> want;  // nullopt: must fail
};

TEST(IntegerLiteral, ParsesEveryNotationAndRejectsMalformedText) {
  // Cases worth tracing: "0_17" is octal 017, which is 15. "08" fails because 8 is not an octal
  // digit. An underscore may follow a prefix ("0x_17_A3") but may not lead, trail or repeat.
  // "-0x10" is -16. 4294967296 is 2^32 and one past uint32. The unsigned parser refuses any sign,
  // even "+".
  const IntegerCase cases[] = {
      {"6051", false, 32, 6051},
      {"0x17A3", false, 32, 6051},
      {"0X17a3", false, 32, 6051},
      {"0o13643", false, 32, 6051},
      {"013643", false, 32, 6051},
      {"0b1011110100011", false, 32, 6051},
      {"6_051", false, 32, 6051},
      {"0x_17_A3", false, 32, 6051},
      {"0_17", false, 32, 15},
      {"0", false, 32, 0},
      {"00", false, 32, 0},
      {"-12", true, 64, -12},
      {"+12", true, 64, 12},
      {"-0x10", true, 64, -16},
      {"4294967295", false, 32, 4294967295.0L},
      {"18446744073709551615", false, 64, 18446744073709551615.0L},
      {"-9223372036854775808", true, 64, -9223372036854775808.0L},
      {"-2147483648", true, 32, -2147483648.0L},
      {"4294967296", false, 32, std::nullopt},
      {"9223372036854775808", true, 64, std::nullopt},
      {"-2147483649", true, 32, std::nullopt},
      {"-1", false, 32, std::nullopt},
      {"+1", false, 32, std::nullopt},
      {"abc", false, 32, std::nullopt},
      {"12abc", false, 32, std::nullopt},
      {"08", false, 32, std::nullopt},
      {"0x", false, 32, std::nullopt},
      {"0b2", false, 32, std::nullopt},
      {"_1", false, 32, std::nullopt},
      {"1_", false, 32, std::nullopt},
      {"1__0", false, 32, std::nullopt},
      {"0x_", false, 32, std::nullopt},
      {"", true, 64, std::nullopt},
      {"-", true, 64, std::nullopt},
      {" 1", false, 32, std::nullopt},
      {"1.5", false, 32, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.is_signed) {
      auto r = ParseSignedInteger(c.text, c.bits);
      // ASSERT_EQ ends the whole test at the first row whose success or failure differs from the
      // table, and prints the parser's message.
      ASSERT_EQ(r.has_value(), c.want.has_value()) << (r ? "" : r.error().Message());
      if (r) {
        // Both sides are widened to long double, so the signed and unsigned branches compare
        // against the same expected field.
        EXPECT_EQ(static_cast<long double>(*r), *c.want);
      }
    } else {
      auto r = ParseUnsignedInteger(c.text, c.bits);
      ASSERT_EQ(r.has_value(), c.want.has_value()) << (r ? "" : r.error().Message());
      if (r) {
        EXPECT_EQ(static_cast<long double>(*r), *c.want);
      }
    }
  }
}

// Parser errors have the form `parsing "<text>": <reason>`, with the reason either invalid syntax
// or value out of range.
TEST(IntegerLiteral, ErrorsNameTheTextAndTheReason) {
  EXPECT_EQ(ParseUnsignedInteger("abc", 32).error().Message(), "parsing \"abc\": invalid syntax");
  EXPECT_EQ(ParseUnsignedInteger("4294967296", 32).error().Message(), "parsing \"4294967296\": value out of range");
}

// The match is exact: "True" is accepted but "tRUE" is not, and a leading space or the number "2"
// is refused here, even though a numeric tree value of 2 converts to true.
TEST(BooleanWords, AcceptsExactlyTheUsualWords) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBoolean(t), true) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBoolean(f), false) << f;
  for (const char* bad : {"yes", "no", "tRUE", "on", "2", " true"}) EXPECT_FALSE(ParseBoolean(bad)) << bad;
}

TEST(ValueConversion, ConvertsLenientlyBetweenTreeTypes) {
  EXPECT_EQ(ToUnsigned(Value(std::string("")), "k", 32), 0u);
  EXPECT_EQ(ToUnsigned(Value(true), "k", 32), 1u);
  EXPECT_EQ(ToUnsigned(Value(6052.0), "k", 32), 6052u);
  EXPECT_EQ(ToSigned(Value(std::uint64_t{5}), "k", 64), 5);
  EXPECT_EQ(ToSigned(Value(std::string("-0b11")), "k", 64), -3);
  EXPECT_EQ(ToBoolean(Value(std::int64_t{2}), "k"), true);
  EXPECT_EQ(ToBoolean(Value(0.0), "k"), false);
  EXPECT_EQ(ToBoolean(Value(std::string("")), "k"), false);
  EXPECT_EQ(ToBoolean(Value(std::string("T")), "k"), true);
  EXPECT_EQ(ToText(Value(std::int64_t{5672}), "k"), "5672");
  EXPECT_EQ(ToText(Value(5672.0), "k"), "5672");
  EXPECT_EQ(ToText(Value(0.25), "k"), "0.25");
  EXPECT_EQ(ToText(Value(true), "k"), "1");
}

TEST(ValueConversion, RefusesValuesThatDoNotFitTheField) {
  struct Case {
    Value v;
    std::string want;
  };
  // The type name in each message comes from the width (uint32 for 32 bits). A negative integer is
  // reported as out of range while a fractional double is invalid syntax; both quote the value's
  // text. Maps and lists are unconvertible types.
  const Case cases[] = {
      {Value(std::string("abc")), "cannot parse 'http.port' as uint32: parsing \"abc\": invalid syntax"},
      {Value(std::int64_t{-1}), "cannot parse 'http.port' as uint32: parsing \"-1\": value out of range"},
      {Value(std::int64_t{4294967296}),
       "cannot parse 'http.port' as uint32: parsing \"4294967296\": value out of range"},
      {Value(6052.5), "cannot parse 'http.port' as uint32: parsing \"6052.5\": invalid syntax"},
      {Value(Object{}), "'http.port' expected type 'uint32', got unconvertible type 'map'"},
      {Value(Array{}), "'http.port' expected type 'uint32', got unconvertible type 'list'"},
  };
  for (const auto& c : cases) {
    auto r = ToUnsigned(c.v, "http.port", 32);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
  EXPECT_EQ(ToBoolean(Value(std::string("yes")), "log.with_response").error().Message(),
            "cannot parse 'log.with_response' as bool: parsing \"yes\": invalid syntax");
  // A list has no text form, so even the text conversion refuses it.
  EXPECT_FALSE(ToText(Value(Array{}), "rabbit_mq.port"));
}

}  // namespace
}  // namespace config_loader
