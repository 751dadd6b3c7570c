/*
 * Renders a signed nanosecond count as text. Below a microsecond it gives whole nanoseconds, below
 * a second µs or ms with a trimmed decimal fraction, and otherwise hours, minutes and fractional
 * seconds, leaving out leading zero units.
 */
#include "tools/runtime/duration.hpp"

#include <cstdint>

namespace rt {
namespace {
// Fraction digits of v / scale without trailing zeros, or "" when exact.
std::string Fraction(std::uint64_t rem, std::uint64_t scale) {
  std::string digits;
  // Each pass emits the next decimal digit: rem 500 with scale 1000 gives 5, 0, 0, which the trim
  // below turns into ".5".
  while (scale > 1) {
    scale /= 10;
    digits += static_cast<char>('0' + rem / scale);
    rem %= scale;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits.empty() ? "" : "." + digits;
}
}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // Negating ns + 1 first keeps the most negative int64 from overflowing; the 1 is added back in
  // unsigned arithmetic.
  std::uint64_t u = ns < 0 ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000'000) return sign + std::to_string(u / 1000) + Fraction(u % 1000, 1000) + "µs";
  if (u < 1000'000'000) return sign + std::to_string(u / 1000'000) + Fraction(u % 1000'000, 1000'000) + "ms";
  std::uint64_t secs = u / 1000'000'000;
  std::string frac = Fraction(u % 1000'000'000, 1000'000'000);
  std::uint64_t h = secs / 3600, m = (secs % 3600) / 60, s = secs % 60;
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s) + frac + "s";
  return out;
}

}  // namespace rt
