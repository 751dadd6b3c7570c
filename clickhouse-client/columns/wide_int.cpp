/*
 * Turns up to four little-endian two's complement words into exact decimal text. Digits negates
 * negative values, then splits the magnitude into 19-digit chunks by repeated division by 10^19.
 * IntegerText and DecimalText add the sign and, for decimals, the point.
 */
#include "clickhouse-client/columns/wide_int.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace clickhouse_client::columns {

namespace {

constexpr std::uint64_t kTenPow19 = 10000000000000000000ULL;

// Divides the little-endian magnitude in place by 10^19 and returns the remainder.
std::uint64_t DivideBy1e19(std::array<std::uint64_t, 4>& m, std::size_t n) {
  // Long division from the most significant word. rem stays below 10^19, so rem shifted by 64 with
  // a word added fits in 128 bits, and each quotient fits in 64.
  unsigned __int128 rem = 0;
  for (std::size_t i = n; i-- > 0;) {
    const unsigned __int128 cur = (rem << 64) | m[i];
    m[i] = static_cast<std::uint64_t>(cur / kTenPow19);
    rem = cur % kTenPow19;
  }
  return static_cast<std::uint64_t>(rem);
}

bool IsZero(const std::array<std::uint64_t, 4>& m, std::size_t n) {
  return std::all_of(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(n), [](std::uint64_t w) { return w == 0; });
}

// Decimal digits of the magnitude and whether the value is negative.
std::string Digits(std::span<const std::uint64_t> words, bool is_signed, bool* negative) {
  const std::size_t n = std::min<std::size_t>(words.size(), 4);
  std::array<std::uint64_t, 4> m{};
  std::copy_n(words.begin(), n, m.begin());
  *negative = is_signed && n > 0 && (m[n - 1] >> 63) != 0;
  if (*negative) {
    // Two's complement negation: invert and add one.
    bool carry = true;
    for (std::size_t i = 0; i < n; ++i) {
      m[i] = ~m[i];
      // For the most negative value, such as the single word 0x8000000000000000, inverting and
      // adding one gives back the same bits, which read unsigned are the right magnitude, 2^63.
      if (carry) carry = ++m[i] == 0;
    }
  }
  // Chunks of 19 digits, least significant first.
  std::array<std::uint64_t, 5> chunks{};
  std::size_t count = 0;
  do {
    chunks[count++] = DivideBy1e19(m, n);
  } while (!IsZero(m, n) && count < chunks.size());
  std::string out;
  char buf[24];
  // Only the leading chunk is unpadded; lower chunks are zero-padded to 19 digits, so 10^19
  // (chunks 0 and 1) prints as 1 followed by nineteen zeros.
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(chunks[count - 1]));
  out += buf;
  for (std::size_t i = count - 1; i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%019llu", static_cast<unsigned long long>(chunks[i]));
    out += buf;
  }
  return out;
}

}  // namespace

std::string IntegerText(std::span<const std::uint64_t> words, bool is_signed) {
  bool negative = false;
  std::string digits = Digits(words, is_signed, &negative);
  return negative ? "-" + digits : digits;
}

std::string DecimalText(std::span<const std::uint64_t> words, unsigned scale) {
  bool negative = false;
  std::string digits = Digits(words, true, &negative);
  if (scale > 0) {
    // Pads so that at least one digit comes before the point: digits "5" with scale 2 become
    // "005", then "0.05".
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  return negative ? "-" + digits : digits;
}

}  // namespace clickhouse_client::columns
