/*
 * Converts loaded config values to text, booleans and width-bounded integers, and parses number
 * and boolean text. Integer text goes through ParseMagnitude, which reads an optional 0x, 0o or 0b
 * prefix or a leading-zero octal, allows underscores only where UnderscoresPlaced accepts them,
 * and stops with a range error before passing the caller's limit. ToSigned and ToUnsigned dispatch
 * on the value's alternative: null and empty text give 0, bools give 0 or 1, numbers are checked
 * against the bit width, floats must be whole, and lists and maps fail as unconvertible. Errors
 * wrap the key and target type around a syntax or range cause.
 */
#include "tools/config-loader/convert.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include "tools/ascii/ascii.hpp"
#include "tools/config-loader/text.hpp"

namespace config_loader {
namespace {

rt::Error SyntaxError(std::string_view text) { return rt::Error::New(Str("parsing \"", text, "\": invalid syntax")); }
rt::Error RangeError(std::string_view text) {
  return rt::Error::New(Str("parsing \"", text, "\": value out of range"));
}

// Letters count as digits 10 to 35 in either case; any other character gets 99, above every base
// used, so the base check rejects it.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Underscores may only stand between digits, or between a base prefix and a digit.
bool UnderscoresPlaced(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  std::size_t i = 0;
  bool hex = false;
  // A 0b, 0o or 0x prefix counts as a digit, so "0x_1" is allowed while "_1" is not; only hex
  // makes a to f count as digits.
  if (s.size() >= 2 && s[0] == '0' &&
      (ascii::ToLower(s[1]) == 'b' || ascii::ToLower(s[1]) == 'o' || ascii::ToLower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = ascii::ToLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && ascii::ToLower(c) >= 'a' && ascii::ToLower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // An underscore followed by a non-digit is refused; "1_e" fails here.
    if (saw == '_') return false;
    saw = '!';
  }
  // A trailing underscore fails: "1_" ends with saw set to '_'.
  return saw != '_';
}

// Magnitude of an unsigned literal (no sign), with `limit` as the largest allowed value.
rt::Result<std::uint64_t> ParseMagnitude(std::string_view digits, std::string_view whole, std::uint64_t limit) {
  if (digits.empty()) return rt::Fail(SyntaxError(whole));
  int base = 10;
  std::string_view s = digits;
  // With a leading zero, "0x1f" is hex, "0o7" octal, "0b1" binary, "017" octal with the zero
  // dropped, and a lone "0" stays decimal.
  if (s[0] == '0') {
    if (s.size() >= 3 && ascii::ToLower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else if (s.size() >= 3 && ascii::ToLower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && ascii::ToLower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 2 &&
               (ascii::ToLower(s[1]) == 'x' || ascii::ToLower(s[1]) == 'o' || ascii::ToLower(s[1]) == 'b')) {
      return rt::Fail(SyntaxError(whole));  // a prefix without digits
    } else if (s.size() >= 2) {
      base = 8, s.remove_prefix(1);
    }
  }
  std::uint64_t value = 0;
  bool underscores = false;
  bool any_digit = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return rt::Fail(SyntaxError(whole));
    any_digit = true;
    // value * base + d must not exceed limit: with limit 255 and base 10, value 25 and d 6 give
    // (255 - 6) / 10 = 24, below 25, so 256 fails.
    if (value > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
      return rt::Fail(RangeError(whole));
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  // Text such as "0x_" with only underscores after a hex or binary prefix fails here.
  if (!any_digit && !(base == 8 && digits.size() >= 1 && digits[0] == '0')) return rt::Fail(SyntaxError(whole));
  // Placement is checked on the whole text, prefix included, after the digits have already been
  // accepted.
  if (underscores && !UnderscoresPlaced(digits)) return rt::Fail(SyntaxError(whole));
  return value;
}

std::uint64_t UnsignedLimit(int bits) {
  // Shifting a 64-bit value by 64 is undefined, hence the separate case; 8 bits gives 255.
  return bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
}

std::string_view TypeName(bool is_signed, int bits) {
  if (is_signed) return bits == 32 ? "int32" : bits == 64 ? "int" : "int";
  return bits == 32 ? "uint32" : "uint";
}

rt::Error CannotParse(std::string_view key, std::string_view type, const rt::Error& cause) {
  return rt::Error::Wrap(cause, Str("cannot parse '", key, "' as ", type));
}

rt::Error Unconvertible(std::string_view key, std::string_view type, const Value& v) {
  std::string_view got = std::holds_alternative<Array>(v.data)    ? "list"
                         : std::holds_alternative<Object>(v.data) ? "map"
                                                                  : "value";
  return rt::Error::New(Str("'", key, "' expected type '", type, "', got unconvertible type '", got, "'"));
}

}  // namespace

rt::Result<std::int64_t> ParseSignedInteger(std::string_view text, int bits) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // For 8 bits max_positive is 127, and a negative text may reach 128.
  std::uint64_t max_positive = UnsignedLimit(bits - 1);
  auto magnitude = ParseMagnitude(s, text, negative ? max_positive + 1 : max_positive);
  if (!magnitude) return rt::Fail(magnitude.error());
  if (negative) {
    // The most negative value cannot be built by negating its magnitude as a signed 64-bit number,
    // so it comes from shifting int64 min right: for 8 bits, shifting by 56 gives -128.
    return *magnitude == max_positive + 1 ? std::numeric_limits<std::int64_t>::min() >> (64 - bits)
                                          : -static_cast<std::int64_t>(*magnitude);
  }
  return static_cast<std::int64_t>(*magnitude);
}

rt::Result<std::uint64_t> ParseUnsignedInteger(std::string_view text, int bits) {
  return ParseMagnitude(text, text, UnsignedLimit(bits));
}

rt::Result<bool> ParseBoolean(std::string_view text) {
  // Matching is exact and case-sensitive over these spellings, so "yes" or "TRUE " fail with a
  // syntax error.
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto w : kTrue) {
    if (text == w) return true;
  }
  for (auto w : kFalse) {
    if (text == w) return false;
  }
  return rt::Fail(SyntaxError(text));
}

std::string FormatNumber(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[400];
  // Fixed notation writes every digit without an exponent, so 1e21 becomes a 1 and 21 zeros; 400
  // bytes hold the widest double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (ec != std::errc()) return Str(d);
  return std::string(buf, end);
}

rt::Result<std::string> ToText(const Value& v, std::string_view key) {
  struct Visitor {
    std::string_view key;
    const Value& v;
    // Null becomes empty text, and a bool becomes "1" or "0".
    rt::Result<std::string> operator()(std::monostate) const { return std::string(); }
    rt::Result<std::string> operator()(bool b) const { return std::string(b ? "1" : "0"); }
    rt::Result<std::string> operator()(std::int64_t i) const { return std::to_string(i); }
    rt::Result<std::string> operator()(std::uint64_t u) const { return std::to_string(u); }
    rt::Result<std::string> operator()(double d) const { return FormatNumber(d); }
    rt::Result<std::string> operator()(const std::string& s) const { return s; }
    rt::Result<std::string> operator()(const Array&) const { return rt::Fail(Unconvertible(key, "string", v)); }
    rt::Result<std::string> operator()(const Object&) const { return rt::Fail(Unconvertible(key, "string", v)); }
  };
  return std::visit(Visitor{key, v}, v.data);
}

rt::Result<bool> ToBoolean(const Value& v, std::string_view key) {
  struct Visitor {
    std::string_view key;
    const Value& v;
    rt::Result<bool> operator()(std::monostate) const { return false; }
    rt::Result<bool> operator()(bool b) const { return b; }
    rt::Result<bool> operator()(std::int64_t i) const { return i != 0; }
    rt::Result<bool> operator()(std::uint64_t u) const { return u != 0; }
    rt::Result<bool> operator()(double d) const { return d != 0; }
    rt::Result<bool> operator()(const std::string& s) const {
      // Empty text is false rather than a parse error.
      if (s.empty()) return false;
      auto b = ParseBoolean(s);
      if (!b) return rt::Fail(CannotParse(key, "bool", b.error()));
      return *b;
    }
    rt::Result<bool> operator()(const Array&) const { return rt::Fail(Unconvertible(key, "bool", v)); }
    rt::Result<bool> operator()(const Object&) const { return rt::Fail(Unconvertible(key, "bool", v)); }
  };
  return std::visit(Visitor{key, v}, v.data);
}

rt::Result<std::int64_t> ToSigned(const Value& v, std::string_view key, int bits) {
  // For 32 bits max is 2^31 - 1 and min is -2^31.
  const std::int64_t max = static_cast<std::int64_t>(UnsignedLimit(bits - 1));
  const std::int64_t min = -max - 1;
  auto type = TypeName(true, bits);
  auto out_of_range = [&](std::string text) { return rt::Fail(CannotParse(key, type, RangeError(text))); };
  if (v.IsNull()) return 0;
  if (auto* b = std::get_if<bool>(&v.data)) return *b ? 1 : 0;
  if (auto* i = std::get_if<std::int64_t>(&v.data)) {
    if (*i < min || *i > max) return out_of_range(std::to_string(*i));
    return *i;
  }
  if (auto* u = std::get_if<std::uint64_t>(&v.data)) {
    if (*u > static_cast<std::uint64_t>(max)) return out_of_range(std::to_string(*u));
    return static_cast<std::int64_t>(*u);
  }
  if (auto* d = std::get_if<double>(&v.data)) {
    // Whole numbers written as floats (JSON 6052.0, TOML 1e3) are accepted; fractions are not.
    if (std::trunc(*d) != *d) return rt::Fail(CannotParse(key, type, SyntaxError(FormatNumber(*d))));
    // The upper test is >= -min because max may not be exact as a double: for 64 bits, 2^63 - 1
    // rounds to 2^63, which the cast could not hold.
    if (*d < static_cast<double>(min) || *d >= -static_cast<double>(min)) return out_of_range(FormatNumber(*d));
    return static_cast<std::int64_t>(*d);
  }
  if (auto* s = std::get_if<std::string>(&v.data)) {
    if (s->empty()) return 0;
    auto r = ParseSignedInteger(*s, bits);
    if (!r) return rt::Fail(CannotParse(key, type, r.error()));
    return *r;
  }
  // Only lists and maps are left at this point.
  return rt::Fail(Unconvertible(key, type, v));
}

rt::Result<std::uint64_t> ToUnsigned(const Value& v, std::string_view key, int bits) {
  const std::uint64_t max = UnsignedLimit(bits);
  auto type = TypeName(false, bits);
  auto out_of_range = [&](std::string text) { return rt::Fail(CannotParse(key, type, RangeError(text))); };
  if (v.IsNull()) return 0;
  if (auto* b = std::get_if<bool>(&v.data)) return *b ? 1u : 0u;
  if (auto* i = std::get_if<std::int64_t>(&v.data)) {
    // A negative number never becomes a huge unsigned one.
    if (*i < 0 || static_cast<std::uint64_t>(*i) > max) return out_of_range(std::to_string(*i));
    return static_cast<std::uint64_t>(*i);
  }
  if (auto* u = std::get_if<std::uint64_t>(&v.data)) {
    if (*u > max) return out_of_range(std::to_string(*u));
    return *u;
  }
  if (auto* d = std::get_if<double>(&v.data)) {
    if (std::trunc(*d) != *d) return rt::Fail(CannotParse(key, type, SyntaxError(FormatNumber(*d))));
    if (*d < 0 || *d > static_cast<double>(max)) return out_of_range(FormatNumber(*d));
    // For 64 bits max rounds up to 2^64 as a double, so the check above lets 2^64 through and this
    // one rejects it.
    if (bits >= 64 && *d >= 18446744073709551616.0) return out_of_range(FormatNumber(*d));
    return static_cast<std::uint64_t>(*d);
  }
  if (auto* s = std::get_if<std::string>(&v.data)) {
    // Empty text counts as 0, the same as null.
    if (s->empty()) return 0u;
    auto r = ParseUnsignedInteger(*s, bits);
    if (!r) return rt::Fail(CannotParse(key, type, r.error()));
    return *r;
  }
  return rt::Fail(Unconvertible(key, type, v));
}

}  // namespace config_loader
