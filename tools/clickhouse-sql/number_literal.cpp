#include "tools/clickhouse-sql/number_literal.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace clickhouse_sql {
namespace {

// Scales a subnormal number into the normal range and back; a power of two keeps every bit.
constexpr int kSubnormalScale = 64;

void AppendScientific(std::string& out, double value) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  out.append(buf, res.ptr);
}

// Decimal notation of the shortest round-trip digits of a finite, non-negative value: the
// digits come from the scientific form, and the exponent becomes the place of the point, so no
// digit beyond the shortest ones appears.
std::string PlainDigits(double value) {
  std::string sci;
  AppendScientific(sci, value);
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : std::string_view(sci).substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  // The value is 0.digits times ten to the power `point`.
  const long point = static_cast<long>(exponent) + 1;
  const long n = static_cast<long>(digits.size());
  std::string out;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

rt::Status AppendNumberLiteral(std::string& out, double value) {
  if (!std::isfinite(value)) {
    return rt::Fail("cannot write the non-finite number " +
                    std::string(std::isnan(value) ? "NaN" : (value > 0 ? "+Inf" : "-Inf")) + " as an SQL literal");
  }
  if (value != 0 && std::fabs(value) < std::numeric_limits<double>::min()) {
    out += '(';
    AppendScientific(out, std::ldexp(value, kSubnormalScale));
    out += " * ";
    AppendScientific(out, std::ldexp(1.0, -kSubnormalScale));
    out += ')';
    return {};
  }
  if (std::signbit(value)) out += '-';
  const std::string plain = PlainDigits(std::fabs(value));
  if (plain.size() <= kMaxNumberLiteral) {
    out += plain;
  } else {
    AppendScientific(out, std::fabs(value));
  }
  return {};
}

}  // namespace clickhouse_sql
