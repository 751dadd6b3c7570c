#include "tools/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tools/json/value.hpp"

namespace {

TEST(JsonWriter, EscapesStringsTheWayTheOtherServicesDo) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"quote\" back\\slash", R"("quote\" back\\slash")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("nul\0x\x1f", 6), R"("nul\u0000x\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"Привет, 世界 🎉", "\"Привет, 世界 🎉\""},
      {"line\u2028sep\u2029", R"("line\u2028sep\u2029")"},
      {"bad\xff byte", R"("bad\ufffd byte")"},
      {"cut \xe4\xb8", R"("cut \ufffd\ufffd")"},
      {"overlong \xc0\xaf", R"("overlong \ufffd\ufffd")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    json::AppendString(out, c.in);
    EXPECT_EQ(out, c.want) << "input: " << c.in;
  }
}

TEST(JsonWriter, WritesFloatsInShortestRoundTripForm) {
  struct Case {
    double in;
    std::string want;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {5, "5"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {-2.5e-300, "-2.5e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    std::string out;
    json::AppendDouble(out, c.in);
    EXPECT_EQ(out, c.want);
    if (c.in != 0) {
      EXPECT_EQ(std::stod(out), c.in) << out << " does not read back";
    }
  }
}

TEST(JsonWriter, WritesSinglePrecisionFloatsInTheirOwnShortestForm) {
  std::string out;
  json::AppendFloat(out, 0.1f);
  EXPECT_EQ(out, "0.1");  // not 0.10000000149011612
  out.clear();
  json::AppendFloat(out, 3.4e38f);
  EXPECT_EQ(out, "3.4e+38");
}

TEST(JsonWriter, WritesNonFiniteNumbersAsNull) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    std::string out;
    json::AppendDouble(out, d);
    EXPECT_EQ(out, "null");
    out.clear();
    json::AppendFloat(out, static_cast<float>(d));
    EXPECT_EQ(out, "null");
  }
}

TEST(JsonWriter, PlacesSeparatorsInNestedContainers) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(-1);
  w.Uint(18446744073709551615ull);
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.Null();
  w.EndArray();
  w.Key("b");
  w.Bool(true);
  w.Key("c");
  w.Raw(R"({"x":1})");
  w.Key("d");
  w.Double(std::numeric_limits<double>::quiet_NaN());
  w.EndObject();
  EXPECT_EQ(out, R"({"a":[-1,18446744073709551615,{},[],null],"b":true,"c":{"x":1},"d":null})");
}

TEST(JsonValue, KeepsIntegersOfEveryWidthExact) {
  json::Array a{std::int8_t{-8}, std::uint16_t{65535}, 7u, -7L, 18446744073709551615ull, 0.5f};
  EXPECT_EQ(json::ToJson(json::Value(a)), "[-8,65535,7,-7,18446744073709551615,0.5]");
}

TEST(JsonValue, WritesObjectKeysInByteOrder) {
  json::Value v(json::Object{
      {"b", 1}, {"B", json::Array{true, nullptr, 1.5}}, {"a", "x"}, {"_", json::Object{}}, {"\xc3\xa9", 2}});
  EXPECT_EQ(json::ToJson(v), "{\"B\":[true,null,1.5],\"_\":{},\"a\":\"x\",\"b\":1,\"\xc3\xa9\":2}");
}

}  // namespace

// The buffer writer scans sixteen bytes at a time; whatever the bytes and wherever a special one
// falls in or across those steps, it must write exactly what the appender writes.
TEST(JsonWriter, BufferWriterEscapesStringsExactlyLikeTheAppender) {
  std::mt19937 random(20261215);
  const std::string alphabet = std::string("aZ09 /\"\\<>&\x01\x1f\x7f\n\t", 16) + "\xc3\xa9\xe2\x80\xa8\xe2\x80\xa9\xf0\x9d\x84\x9e\xff\xc0\xed\xa0\x80";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 70, 'x');
    for (char& ch : text) {
      // Mostly plain text, so that long plain runs with a special byte here and there come up.
      ch = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>('a' + random() % 26);
    }
    if (round % 3 == 0) text += std::string(random() % 40, 'q');
    std::string want;
    json::AppendString(want, text);
    std::string got(json::MaxStringBytes(text.size()), '\0');
    got.resize(static_cast<std::size_t>(json::WriteString(got.data(), text) - got.data()));
    ASSERT_EQ(got, want) << "input of " << text.size() << " bytes, round " << round;
  }
}
