/*
 * Checks the JSON writer against fixed expected texts and against two independent references:
 * std::to_chars output through WriteWithToChars for numbers, and ReferenceEscape, which applies
 * the escaping rules byte by byte, for strings. Each string or number case is run through both the
 * string-appending and the buffer-writing forms, and the two must agree. Number tests combine
 * hand-picked edge values with random sweeps from fixed seeds; the sweep size can be raised from
 * the environment. Further tests cover separators in the structured Writer and the output of
 * json::Value.
 */
#include "tools/json/writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tools/json/to_chars_reference.hpp"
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
    // Appended after text already there, the earlier bytes stay as they were.
    std::string after = "[1,";
    json::AppendString(after, c.in);
    EXPECT_EQ(after, "[1," + c.want) << "input: " << c.in;
    std::string buf(json::MaxStringBytes(c.in.size()), '\0');
    // Trims the buffer to the end returned by WriteString.
    buf.resize(static_cast<std::size_t>(json::WriteString(buf.data(), c.in) - buf.data()));
    EXPECT_EQ(buf, c.want) << "input: " << c.in;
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
      // The printed text must read back to exactly the same double; this is the round-trip rule.
      EXPECT_EQ(std::stod(out), c.in) << out << " does not read back";
    }
  }
}

TEST(JsonWriter, WritesSinglePrecisionFloatsInTheirOwnShortestForm) {
  std::string out;
  json::AppendFloat(out, 0.1f);
  EXPECT_EQ(out, "0.1");  // not 0.10000000149011612
  out.clear();
  // 3.4e38f is at least 1e21, so it is written in exponent notation.
  json::AppendFloat(out, 3.4e38f);
  EXPECT_EQ(out, "3.4e+38");
}

TEST(JsonWriter, WritesNonFiniteNumbersAsNull) {
  // NaN and both infinities, each also narrowed to float, where they stay non-finite.
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    std::string out;
    json::AppendDouble(out, d);
    EXPECT_EQ(out, "null");
    out.clear();
    json::AppendFloat(out, static_cast<float>(d));
    EXPECT_EQ(out, "null");
  }
}

using json::testing::WriteWithToChars;

template <class F>
std::string ToCharsForm(F v) {
  // The reference text, written into a buffer of the size that holds any number.
  char buf[json::kMaxNumberBytes];
  return std::string(buf, WriteWithToChars(buf, v));
}

// These overloads choose the double or float writer by argument type, so the templates below can
// call a single name.
char* WriteNumber(char* p, double v) { return json::WriteDouble(p, v); }
char* WriteNumber(char* p, float v) { return json::WriteFloat(p, v); }
void AppendNumber(std::string& out, double v) { json::AppendDouble(out, v); }
void AppendNumber(std::string& out, float v) { json::AppendFloat(out, v); }

// Returns the appended form, and on the way checks that the buffer form is byte for byte the same.
// As a result every number tested against to_chars also tests both writing paths.
template <class F>
std::string Written(F v) {
  std::string out;
  AppendNumber(out, v);
  char buf[json::kMaxNumberBytes];
  EXPECT_EQ(std::string(buf, WriteNumber(buf, v)), out) << "buffer and string forms differ";
  return out;
}

// Values where digit generation tends to go wrong: interval borders, binades, the ends of the
// range, the switches between notations, exact halves, whole numbers beyond 2^53, and every
// power of two and of ten with its two neighbours.
template <class F>
std::vector<F> EdgeValues() {
  using L = std::numeric_limits<F>;
  std::vector<F> base = {F(0),
                         L::denorm_min(),
                         L::min(),
                         std::nextafter(L::min(), F(0)),
                         L::max(),
                         F(1e-6),
                         F(1e21),
                         F(1e-5),
                         F(1e20),
                         F(0.1),
                         F(0.3),
                         F(1) / 3,
                         F(2) / 3,
                         F(123456.789),
                         F(5e-324),
                         F(1.7976931348623157e308),
                         F(9007199254740993.0),
                         F(0.1) + F(0.2),
                         F(1e23),
                         F(4.35e20),
                         F(2.5),
                         F(0.5),
                         F(1.5e-10),
                         F(123456789012345678.0),
                         F(9.999999e20),
                         F(16777217.0),
                         F(3.4028235e38),
                         F(1.17549435e-38),
                         F(7.038531e-26)};
  // Parsing these texts with from_chars gives the correctly rounded value of each text. Because
  // v{} starts at zero, a text outside the type's range adds zero instead.
  for (const char* text : {"2.2250738585072011e-308", "4.9406564584124654e-324", "1.2345678901234567",
                           "9.8765432109876543e-200", "3.1415926535897931", "2.7182818284590451e100",
                           "1.0000000000000002", "0.99999999999999989", "8.6539628482932746e19"}) {
    F v{};
    std::from_chars(text, text + std::strlen(text), v);
    base.push_back(v);
  }
  // Every power of two the type holds. For double, this runs from 2^(-1021-53) = 2^-1074, the
  // smallest subnormal, up to 2^1023.
  for (int i = L::min_exponent - L::digits; i < L::max_exponent; ++i) base.push_back(std::ldexp(F(1), i));
  // Powers of ten from 10^(min_exponent10 - digits10 - 2) to 10^max_exponent10. For double this is
  // 10^-324 to 10^308, and for float 10^-45 to 10^38.
  for (int i = L::min_exponent10 - L::digits10 - 2; i <= L::max_exponent10; ++i) {
    const std::string text = "1e" + std::to_string(i);
    F v{};
    std::from_chars(text.data(), text.data() + text.size(), v);
    base.push_back(v);
  }
  for (std::int64_t i = -4; i <= 4; ++i) {
    // Integers near 2^digits (2^53 for double, 2^24 for float), where odd integers stop being
    // representable and the cast has to round.
    base.push_back(static_cast<F>((std::int64_t{1} << (L::digits)) + i));
  }
  std::vector<F> all;
  for (F v : base) {
    // Each base value is taken with its neighbour on either side, and each of those with its
    // negation, so every base value adds six entries.
    for (F w : {v, std::nextafter(v, L::infinity()), std::nextafter(v, F(0))}) {
      all.push_back(w);
      all.push_back(-w);
    }
  }
  return all;
}

template <class F>
void ExpectEdgeValuesLikeToChars() {
  for (F v : EdgeValues<F>()) {
    // The assertion stops at the first mismatch. Printing in hexfloat shows the value's exact
    // bits.
    ASSERT_EQ(Written(v), ToCharsForm(v)) << "bits of the value: " << std::hexfloat << v;
  }
}

TEST(JsonWriter, WritesEdgeDoublesExactlyLikeToChars) { ExpectEdgeValuesLikeToChars<double>(); }
TEST(JsonWriter, WritesEdgeFloatsExactlyLikeToChars) { ExpectEdgeValuesLikeToChars<float>(); }

// How many values each random sweep checks; JSON_FLOAT_SWEEP raises it for a longer run.
long SweepSize() {
  const char* env = std::getenv("JSON_FLOAT_SWEEP");
  // std::atol returns 0 for text it cannot read, which makes the sweep empty.
  return env != nullptr ? std::atol(env) : 3000000;
}

template <class F, class Bits>
void ExpectRandomValuesLikeToChars(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const long n = SweepSize();
  long mismatches = 0;
  char text[48];
  for (long i = 0; i < n; ++i) {
    F v;
    // Even steps test raw bit patterns and odd steps test decimal texts, so both kinds get half
    // the sweep.
    if (i % 2 == 0) {
      // Any bit pattern: every binade is as likely as any other.
      const auto bits = static_cast<Bits>(random());
      std::memcpy(&v, &bits, sizeof v);
    } else {
      // A decimal of 1..17 digits, as data tends to hold, at any scale the type reaches.
      const int digits = 1 + static_cast<int>(random() % 17);
      std::uint64_t d = random() % 100000000000000000ull;
      // Keeps digits digits at most: for digits = 3, d below 10^17 is divided by 10 fourteen times
      // and ends below 1000.
      for (int j = digits; j < 17; ++j) d /= 10;
      using L = std::numeric_limits<F>;
      const int lo = L::min_exponent10 - L::digits10 - 2, hi = L::max_exponent10;
      // The drawn scale has the digit count subtracted, so d * 10^exp lands near 10^scale. For
      // example, d = 123 at scale 5 gives "123e2", which is 12300.
      const int exp = lo + static_cast<int>(random() % static_cast<std::uint64_t>(hi - lo + 1)) - digits;
      char* end = std::to_chars(text, text + sizeof text, d).ptr;
      *end++ = 'e';
      end = std::to_chars(end, text + sizeof text, exp).ptr;
      // Because v is set to d before parsing, a text out of range still tests a value, namely the
      // bare digits.
      v = static_cast<F>(d);
      std::from_chars(text, end, v);  // leaves v as it was when out of range
      if (random() % 2) v = -v;
    }
    char got[json::kMaxNumberBytes], want[json::kMaxNumberBytes];
    const auto got_size = static_cast<std::size_t>(WriteNumber(got, v) - got);
    const auto want_size = static_cast<std::size_t>(WriteWithToChars(want, v) - want);
    // Every mismatch is counted, but only the first ten are printed.
    if ((got_size != want_size || std::memcmp(got, want, got_size) != 0) && ++mismatches <= 10) {
      ADD_FAILURE() << "wrote " << std::string_view(got, got_size) << ", std::to_chars "
                    << std::string_view(want, want_size) << " (" << std::hexfloat << v << ")";
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << n << " values";
}

TEST(JsonWriter, WritesRandomDoublesExactlyLikeToChars) { ExpectRandomValuesLikeToChars<double, std::uint64_t>(1); }
TEST(JsonWriter, WritesRandomFloatsExactlyLikeToChars) { ExpectRandomValuesLikeToChars<float, std::uint32_t>(2); }

// Integers are written two digits at a time after a digit count from the bit width: every
// count boundary and sign must come out as the standard library writes it.
TEST(JsonWriter, WritesIntegersExactlyLikeToChars) {
  std::vector<std::uint64_t> values = {0, std::numeric_limits<std::uint64_t>::max()};
  // Every power of ten with its neighbours. At p = 1 the value p - 1 is 0.
  for (std::uint64_t p = 1; p <= 10000000000000000000ULL; p *= 10) {
    for (const std::uint64_t v : {p - 1, p, p + 1}) values.push_back(v);
    // Stops after 10^19: multiplying that by 10 would exceed 2^64 - 1 and wrap, and the loop
    // condition alone would not catch it.
    if (p > std::numeric_limits<std::uint64_t>::max() / 10) break;
  }
  for (int bit = 0; bit < 64; ++bit) {
    const std::uint64_t v = std::uint64_t{1} << bit;
    for (const std::uint64_t w : {v - 1, v, v + 1}) values.push_back(w);
  }
  std::mt19937_64 random(7);
  // The random shift spreads values over all digit counts; a shift of 60 leaves at most 4 bits.
  for (int i = 0; i < 100000; ++i) values.push_back(random() >> (random() % 64));
  for (const std::uint64_t v : values) {
    char want[24];
    char got[24];
    const std::string_view expected(want, static_cast<std::size_t>(std::to_chars(want, want + 24, v).ptr - want));
    EXPECT_EQ(std::string_view(got, static_cast<std::size_t>(json::WriteUint(got, v) - got)), expected);
    // The conversion is modular, so values of 2^63 and above become negative, for example 2^64 - 1
    // becomes -1 and 2^63 becomes the smallest int64. This lets the signed writer cover negative
    // numbers, including the one whose negation overflows.
    const auto s = static_cast<std::int64_t>(v);
    const std::string_view signed_expected(want,
                                           static_cast<std::size_t>(std::to_chars(want, want + 24, s).ptr - want));
    EXPECT_EQ(std::string_view(got, static_cast<std::size_t>(json::WriteInt(got, s) - got)), signed_expected);
  }
}

// Covers empty containers nested in an array, the largest uint64, Raw text inserted as a value,
// and NaN written as null. Commas and colons must come out right at each depth.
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
  // The keys sort by byte value: 'B' (0x42) comes before '_' (0x5F), then 'a', then 'b', and the
  // two-byte é sorts last because its first byte is 0xC3.
  EXPECT_EQ(json::ToJson(v), "{\"B\":[true,null,1.5],\"_\":{},\"a\":\"x\",\"b\":1,\"\xc3\xa9\":2}");
}

}  // namespace

namespace {

// The escaping rules of the writer's header applied one byte at a time, with nothing shared with
// the writer: invalid UTF-8 is replaced byte by byte, U+2028 and U+2029 are escaped.
std::string ReferenceEscape(std::string_view s) {
  constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&](std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  };
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const std::string_view shortform = c == '"'    ? "\\\""
                                         : c == '\\' ? "\\\\"
                                         : c == '\n' ? "\\n"
                                         : c == '\r' ? "\\r"
                                         : c == '\t' ? "\\t"
                                         : c == '\b' ? "\\b"
                                         : c == '\f' ? "\\f"
                                                     : "";
      if (!shortform.empty()) {
        out += shortform;
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        escape(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Valid lead bytes only: C0 and C1, which could only start overlong forms, F5 to FF, and
    // continuation bytes 80 to BF all get length 0.
    const std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    unsigned code = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // A sequence that would run past the end of the text is invalid.
    bool valid = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      valid = (b & 0xC0) == 0x80;
      code = code << 6 | (b & 0x3F);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    // The least[] table rejects overlong encodings; for example E0 80 80 decodes to 0, which is
    // below 0x800. Values above 0x10FFFF and the surrogate range D800 to DFFF are rejected as
    // well.
    valid = valid && code >= least[len] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!valid) {
      out += "\\ufffd";
      // Only one byte is consumed on failure. So "\xe4\xb8" gives two replacements: E4 lacks its
      // third byte, and B8 is then a stray continuation byte of length 0.
      ++i;
    } else if (code == 0x2028 || code == 0x2029) {
      escape(out, code);
      i += len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out + "\"";
}

}  // namespace

// The writer scans sixteen bytes at a time and writes short plain strings with overlapping
// stores; whatever the bytes and wherever a special one falls in or across those steps, both
// forms must write what the rules applied byte by byte write.
TEST(JsonWriter, EscapesRandomTextLikeTheRulesAppliedByteByByte) {
  std::mt19937 random(20261215);
  // Specials from every rule: quote, backslash, HTML characters, control bytes, DEL, valid two-,
  // three- and four-byte characters including U+2028 and U+2029, and bytes that start invalid
  // sequences.
  const std::string alphabet = std::string("aZ09 /\"\\<>&\x01\x1f\x7f\n\t", 16) +
                               "\xc3\xa9\xe2\x80\xa8\xe2\x80\xa9\xf0\x9d\x84\x9e\xff\xc0\xed\xa0\x80";
  for (int round = 0; round < 20000; ++round) {
    // Lengths are 0 to 69. On every third round up to 39 plain bytes are appended, so texts span
    // several sixteen-byte steps.
    std::string text(random() % 70, 'x');
    for (char& ch : text) {
      // Mostly plain text, so that long plain runs with a special byte here and there come up.
      ch = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>('a' + random() % 26);
    }
    if (round % 3 == 0) text += std::string(random() % 40, 'q');
    const std::string want = ReferenceEscape(text);
    std::string got(json::MaxStringBytes(text.size()), '\0');
    // The buffer form is checked first, then the appended form, both against the same expected
    // text.
    got.resize(static_cast<std::size_t>(json::WriteString(got.data(), text) - got.data()));
    ASSERT_EQ(got, want) << "input of " << text.size() << " bytes, round " << round;
    std::string appended;
    json::AppendString(appended, text);
    ASSERT_EQ(appended, want) << "input of " << text.size() << " bytes, round " << round;
  }
}

// Long texts are appended in slices; whatever character or broken sequence stands where a
// slice would end, the result is the one of the whole text.
TEST(JsonWriter, AppendsLongTextsAcrossSliceEndsLikeTheRules) {
  const std::string pieces[] = {
      "\xf0\x9d\x84\x9e",      // a four-byte character
      "\xe2\x80\xa8",          // U+2028, escaped
      "\xc3\xa9",              // a two-byte character
      "\xe4\xb8",              // a cut sequence
      "\x80\x80\x80\x80\x80",  // stray continuation bytes
      "\"<\n",
  };
  // Slice ends at one and two slice lengths. Each piece starts 0 to 5 bytes before the end, so
  // multi-byte characters and broken sequences straddle it at every offset.
  for (const std::size_t slice_end : {json::kStringSlice, 2 * json::kStringSlice}) {
    for (const std::string& piece : pieces) {
      for (std::size_t before = 0; before <= 5; ++before) {
        std::string text(slice_end - before, 'a');
        text += piece;
        // A tail longer than a whole slice makes sure at least one more slice follows the piece.
        text += std::string(json::kStringSlice + 7, 'b');
        SCOPED_TRACE(testing::PrintToString(piece) + " starting " + std::to_string(before) + " bytes before " +
                     std::to_string(slice_end));
        const std::string want = ReferenceEscape(text);
        // The leading "[" checks that each slice is appended after earlier output without touching
        // it.
        std::string appended = "[";
        json::AppendString(appended, text);
        ASSERT_EQ(appended, "[" + want);
      }
    }
  }
  // Nothing but continuation bytes: no place to end a slice before the text ends.
  const std::string garbage(3 * json::kStringSlice, '\x80');
  std::string appended;
  json::AppendString(appended, garbage);
  EXPECT_EQ(appended, ReferenceEscape(garbage));
}
