#include "tools/json/writer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tools/json/digits.hpp"

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i, unsigned& code) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80;
}

// Shortest round-trip digits by Schubfach (R. Giulietti, "The Schubfach way to render doubles").
// The value is c * 2^q; every decimal strictly inside (or, for an even c, on the border of) the
// interval of reals that round to it reads back to it. With k = floor(log10(interval width)),
// the interval holds at most one multiple of 10^(k+1) and at least one of 10^k, so one try at
// each of those two scales finds the shortest decimal, and the nearer of two candidates at the
// finer scale is the one closest to the value. The scaled borders are computed with a 128-bit
// power of ten that over-estimates by at most one unit: far too little to move any product
// across an integer, so the integer part is exact and "not an integer" is known from the 64
// fraction bits below it.
#include "tools/json/pow10_table.inc"

struct Decimal {
  std::uint64_t digits;
  int exponent;  // the value is digits * 10^exponent
};

// floor(g * cp / 2^128), with the lowest bit set when the product is not an integer. Only ever
// compared against even numbers, for which that bit carries exactly the information lost.
inline std::uint64_t ScaleRoundToOdd(const std::uint64_t g[2], std::uint64_t cp) {
  using u128 = unsigned __int128;
  const u128 low = static_cast<u128>(g[1]) * cp;
  const u128 high = static_cast<u128>(g[0]) * cp + static_cast<std::uint64_t>(low >> 64);
  return static_cast<std::uint64_t>(high >> 64) | (static_cast<std::uint64_t>(high) != 0);
}

// c != 0. `irregular`: c is the smallest significand of a binade above the first, so the gap to
// the lower neighbour is half the gap to the upper one.
Decimal ShortestDecimal(std::uint64_t c, int q, bool irregular) {
  const std::int64_t q64 = q;
  const int k = irregular ? static_cast<int>((q64 * kLog10Of2 - kMinusLog10Of3Quarters) >> kLog10Shift)
                          : static_cast<int>((q64 * kLog10Of2) >> kLog10Shift);
  const int e = -k;
  const int h = q + static_cast<int>((static_cast<std::int64_t>(e) * kLog2Of10) >> kLog2Shift) + 1;
  const std::uint64_t* g = kPow10[e - kPow10Min];
  // Borders in units of 2^(q-2), scaled by 4 * 10^-k (so that s below has the unit 10^k).
  const std::uint64_t cb = c << 2;
  const std::uint64_t vb = ScaleRoundToOdd(g, cb << h);
  const std::uint64_t vbl = ScaleRoundToOdd(g, (cb - (irregular ? 1 : 2)) << h);
  const std::uint64_t vbr = ScaleRoundToOdd(g, (cb + 2) << h);
  // Round half to even: an even significand owns the borders of its interval.
  const std::uint64_t out = c & 1;

  const std::uint64_t s = vb >> 2;
  const std::uint64_t s10 = s / 10 * 10;
  const bool s10_in = vbl + out <= s10 << 2;
  const bool t10_in = ((s10 + 10) << 2) + out <= vbr;
  if (s10_in != t10_in) {
    // The one multiple of 10^(k+1) inside; it may end in more zeros still.
    Decimal d{(s10_in ? s10 : s10 + 10) / 10, k + 1};
    while (d.digits % 10000 == 0) {
      d.digits /= 10000;
      d.exponent += 4;
    }
    if (d.digits % 100 == 0) {
      d.digits /= 100;
      d.exponent += 2;
    }
    if (d.digits % 10 == 0) {
      d.digits /= 10;
      d.exponent += 1;
    }
    return d;
  }

  const std::uint64_t t = s + 1;
  const bool s_in = vbl + out <= s << 2;
  const bool t_in = (t << 2) + out <= vbr;
  // Neither s nor t ends in zero here: such a one would have been the multiple found above.
  if (s_in != t_in) return {s_in ? s : t, k};
  // Both read back: the nearer one, the even one when the value lies right between them.
  const std::uint64_t mid = (s + t) << 1;
  return {vb < mid || (vb == mid && (s & 1) == 0) ? s : t, k};
}

template <class F>
struct Format;
template <>
struct Format<double> {
  using Bits = std::uint64_t;
  static constexpr int kFractionBits = 52;
  static constexpr int kExponentBias = 1075;  // bias 1023 plus the fraction bits
  static constexpr int kExponentMask = 0x7FF;
};
template <>
struct Format<float> {
  using Bits = std::uint32_t;
  static constexpr int kFractionBits = 23;
  static constexpr int kExponentBias = 150;
  static constexpr int kExponentMask = 0xFF;
};

}  // namespace

namespace digits {

// Exactly eight digits of v < 10^8 as the bytes of a word, the first digit in the lowest byte.
// v / 10^6 is taken as a 32.32 fixed-point number, over by more than zero and at most 61 units
// of 2^-32; each next pair is the integer part of the fraction times 100. After three such steps
// the excess is still below 0.02 while the exact fractions are multiples of 10^-6, 10^-4, 10^-2
// and then whole, so every pair comes out exact (digits_test.cpp checks all 10^8 inputs). Built
// in a register and stored once, the digits can be shifted without reading memory back.
std::uint64_t EightDigits(std::uint32_t v) {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t kScale = 4503599628;  // ceil(2^52 / 10^6)
  constexpr std::uint64_t kLow32 = 0xFFFFFFFF;
  std::uint64_t y = ((v * kScale) >> 20) + 1;
  std::uint64_t digits = 0;
  for (int shift = 0; shift < 64; shift += 16) {
    std::uint16_t pair;
    std::memcpy(&pair, kDigitPairs + (y >> 32) * 2, 2);
    digits |= std::uint64_t{pair} << shift;
    y = (y & kLow32) * 100;
  }
  return digits;
}

}  // namespace digits

namespace {

using digits::EightDigits;

void WriteEight(char* p, std::uint32_t v) {
  const std::uint64_t digits = EightDigits(v);
  std::memcpy(p, &digits, 8);
}

// The last n (1..8) digits of v < 10^8 at p; also writes up to p + 8.
void WriteLast(char* p, std::uint32_t v, int n) {
  const std::uint64_t digits = EightDigits(v) >> (8 * (8 - n));
  std::memcpy(p, &digits, 8);
}

// Writes exactly n digits of v (the lowest n) at p; may also write up to p + 8, which is within
// kMaxNumberBytes of every caller's start: the bytes past the end are left for what follows.
void WriteDigits(char* p, std::uint64_t v, int n) {
  constexpr std::uint64_t kTen8 = 100000000;
  if (n <= 8) return WriteLast(p, static_cast<std::uint32_t>(v), n);
  if (n <= 16) {
    WriteLast(p, static_cast<std::uint32_t>(v / kTen8), n - 8);
  } else {
    WriteLast(p, static_cast<std::uint32_t>(v / (kTen8 * kTen8)), n - 16);
    WriteEight(p + n - 16, static_cast<std::uint32_t>(v / kTen8 % kTen8));
  }
  WriteEight(p + n - 8, static_cast<std::uint32_t>(v % kTen8));
}

// A whole number below 2^70, all of its digits (as fixed notation prints a whole number).
char* WriteWhole(char* p, unsigned __int128 v) {
  constexpr std::uint64_t kTen19 = 10000000000000000000ull;
  if (v <= ~std::uint64_t{0}) {
    const int n = DigitCount(static_cast<std::uint64_t>(v));
    WriteDigits(p, static_cast<std::uint64_t>(v), n);
    return p + n;
  }
  const auto high = static_cast<std::uint64_t>(v / kTen19);
  const auto low = static_cast<std::uint64_t>(v % kTen19);
  const int n = DigitCount(high);
  WriteDigits(p, high, n);
  WriteDigits(p + n, low, 19);
  return p + n + 19;
}

// Fixed notation of a value that is not whole (so below 2^53, or 2^24 for a float). `integer` is
// its integer part, which its shortest decimal d shares: no whole number lies in the interval of
// a value that is not one, since every whole number that small is a value of its own. So the
// digits after the point are d less the integer part, and no division places the point.
char* WriteFixed(char* p, Decimal d, std::uint64_t integer) {
  const int after = -d.exponent;  // digits after the point, at least one
  if (integer == 0) {
    // 1e-6 and up: at most five zeros after the point.
    std::memcpy(p, "0.000000", 8);
    const int n = DigitCount(d.digits);
    WriteDigits(p + 2 + after - n, d.digits, n);
    return p + 2 + after;
  }
  const int whole = DigitCount(integer);
  WriteDigits(p, integer, whole);
  p[whole] = '.';
  WriteDigits(p + whole + 1, d.digits - integer * kPowersOf10[after], after);
  return p + whole + 1 + after;
}

// d.d..de+XX or d.d..de-X: positive exponents keep two digits at least, negative ones are
// written without a leading zero, as Go writes them.
char* WriteScientific(char* p, Decimal d) {
  const int n = DigitCount(d.digits);
  WriteDigits(p + 1, d.digits, n);
  p[0] = p[1];
  if (n > 1) {
    p[1] = '.';
    p += n + 1;
  } else {
    p += 1;
  }
  int x = d.exponent + n - 1;
  p[0] = 'e';
  p[1] = x < 0 ? '-' : '+';
  p += 2;
  if (x < 0) {
    x = -x;
    if (x < 10) {
      *p = static_cast<char>('0' + x);
      return p + 1;
    }
  }
  if (x >= 100) {
    *p++ = static_cast<char>('0' + x / 100);
    x %= 100;
  }
  std::memcpy(p, kDigitPairs + x * 2, 2);
  return p + 2;
}

template <class F>
char* WriteFloating(char* p, F v) {
  using Fmt = Format<F>;
  using Bits = typename Fmt::Bits;
  if (!std::isfinite(v)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  Bits bits;
  std::memcpy(&bits, &v, sizeof bits);
  if (bits >> (sizeof(Bits) * 8 - 1)) *p++ = '-';
  const Bits fraction = bits & ((Bits{1} << Fmt::kFractionBits) - 1);
  const int biased = static_cast<int>(bits >> Fmt::kFractionBits) & Fmt::kExponentMask;
  if (biased == 0 && fraction == 0) {
    *p = '0';
    return p + 1;
  }
  const std::uint64_t c = biased != 0 ? fraction | (Bits{1} << Fmt::kFractionBits) : fraction;
  const int q = (biased != 0 ? biased : 1) - Fmt::kExponentBias;
  const bool irregular = fraction == 0 && biased > 1;
  const F abs = std::fabs(v);
  if (abs < F(1e-6) || abs >= F(1e21)) return WriteScientific(p, ShortestDecimal(c, q, irregular));
  // A whole number is printed with all its digits, the way fixed notation of std::to_chars does,
  // even where fewer significant digits would read back (2^60 is 1152921504606846976).
  if (q >= 0) return WriteWhole(p, static_cast<unsigned __int128>(c) << q);
  if (q > -64 && (c & ((std::uint64_t{1} << -q) - 1)) == 0) return WriteWhole(p, c >> -q);
  return WriteFixed(p, ShortestDecimal(c, q, irregular), q > -64 ? c >> -q : 0);
}

template <class F>
void AppendFloating(std::string& out, F v) {
  char buf[kMaxNumberBytes];
  out.append(buf, static_cast<std::size_t>(WriteFloating(buf, v) - buf));
}

#if defined(__SSE2__)
// One bit per byte of c that needs more than copying. A signed compare below 0x20 also catches
// every byte from 0x80 up.
inline int EscapeMask(__m128i c) {
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmplt_epi8(c, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(c, _mm_set1_epi8('"'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(c, _mm_set1_epi8('<'))),
                   _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('>')), _mm_cmpeq_epi8(c, _mm_set1_epi8('&')))));
  return _mm_movemask_epi8(hit);
}

// Writes a string of at most 16 bytes that needs no escapes (from 4 bytes on with two
// overlapping loads and stores) and returns the end of what it wrote; nullptr (nothing written)
// when the string is longer or has a byte to escape.
inline char* WriteShortPlain(char* p, std::string_view s) {
  const std::size_t n = s.size();
  if (n >= 8 && n <= 16) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, s.data(), 8);
    std::memcpy(&tail, s.data() + n - 8, 8);
    const __m128i c = _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
    if (EscapeMask(c) != 0) return nullptr;
    *p = '"';
    std::memcpy(p + 1, &head, 8);
    std::memcpy(p + 1 + n - 8, &tail, 8);
    p[n + 1] = '"';
    return p + n + 2;
  }
  if (n >= 4 && n < 8) {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::memcpy(&head, s.data(), 4);
    std::memcpy(&tail, s.data() + n - 4, 4);
    const __m128i c = _mm_cvtsi64_si128(static_cast<long long>(head | std::uint64_t{tail} << 32));
    if ((EscapeMask(c) & 0xFF) != 0) return nullptr;  // the upper eight bytes are zeros
    *p = '"';
    std::memcpy(p + 1, &head, 4);
    std::memcpy(p + 1 + n - 4, &tail, 4);
    p[n + 1] = '"';
    return p + n + 2;
  }
  if (n < 4) {
    for (const char c : s) {
      if (NeedsEscape(static_cast<unsigned char>(c))) return nullptr;
    }
    *p = '"';
    for (std::size_t i = 0; i < n; ++i) p[1 + i] = s[i];
    p[n + 1] = '"';
    return p + n + 2;
  }
  return nullptr;
}
#endif

// Offset of the first byte in s[from, size) that needs more than copying, or size.
std::size_t PlainRun(std::string_view s, std::size_t from) {
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a signed compare below 0x20 also catches every byte from 0x80 up.
  for (; i + 16 <= s.size(); i += 16) {
    const int mask = EscapeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < s.size() && !NeedsEscape(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

char* WriteUnicodeEscape(char* p, unsigned code) {
  const char buf[6] = {
      '\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
  std::memcpy(p, buf, 6);
  return p + 6;
}

// The escaped text of s at p, without the quotes; returns the end of what it wrote.
char* WriteEscaped(char* p, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t run_end = PlainRun(s, i);
    std::memcpy(p, s.data() + i, run_end - i);
    p += run_end - i;
    i = run_end;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      unsigned code = 0;
      const std::size_t len = Utf8SequenceLength(s, i, code);
      if (len != 0 && code != 0x2028 && code != 0x2029) {
        std::memcpy(p, s.data() + i, len);
        p += len;
        i += len;
      } else if (len == 0) {
        std::memcpy(p, "\\ufffd", 6);
        p += 6;
        i += 1;
      } else {
        p = WriteUnicodeEscape(p, code);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        *p++ = '\\';
        *p++ = '"';
        break;
      case '\\':
        *p++ = '\\';
        *p++ = '\\';
        break;
      case '\n':
        *p++ = '\\';
        *p++ = 'n';
        break;
      case '\r':
        *p++ = '\\';
        *p++ = 'r';
        break;
      case '\t':
        *p++ = '\\';
        *p++ = 't';
        break;
      case '\b':
        *p++ = '\\';
        *p++ = 'b';
        break;
      case '\f':
        *p++ = '\\';
        *p++ = 'f';
        break;
      default:
        p = WriteUnicodeEscape(p, c);
        break;
    }
    ++i;
  }
  return p;
}

bool ContinuesACharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The appender writes through the buffer writer, so both forms escape with the one escaper.
void AppendString(std::string& out, std::string_view s) {
  if (s.size() <= kStringSlice) {
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + MaxStringBytes(s.size()), [&](char* buf, std::size_t) {
      return static_cast<std::size_t>(WriteString(buf + at, s) - buf);
    });
    return;
  }
  out += '"';
  while (!s.empty()) {
    // A slice ends before a byte that starts a character, so no sequence is cut: a sequence
    // that would run past the end is invalid in the whole text too, as its next byte is no
    // continuation byte.
    std::size_t n = std::min(s.size(), kStringSlice);
    while (n < s.size() && ContinuesACharacter(s[n])) ++n;
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + 6 * n, [&](char* buf, std::size_t) {
      return static_cast<std::size_t>(WriteEscaped(buf + at, s.substr(0, n)) - buf);
    });
    s.remove_prefix(n);
  }
  out += '"';
}

char* WriteString(char* p, std::string_view s) {
#if defined(__SSE2__)
  if (char* end = WriteShortPlain(p, s)) return end;
#endif
  *p++ = '"';
  p = WriteEscaped(p, s);
  *p++ = '"';
  return p;
}

char* WriteDouble(char* p, double v) { return WriteFloating(p, v); }
char* WriteFloat(char* p, float v) { return WriteFloating(p, v); }

void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void AppendUint(std::string& out, std::uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void AppendDouble(std::string& out, double v) { AppendFloating(out, v); }
void AppendFloat(std::string& out, float v) { AppendFloating(out, v); }

void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  first_.push_back(true);
}

void Writer::EndObject() {
  out_ += '}';
  first_.pop_back();
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  first_.push_back(true);
}

void Writer::EndArray() {
  out_ += ']';
  first_.pop_back();
}

void Writer::Key(std::string_view key) {
  BeforeValue();
  AppendString(out_, key);
  out_ += ':';
  after_key_ = true;
}

void Writer::String(std::string_view v) {
  BeforeValue();
  AppendString(out_, v);
}
void Writer::Int(std::int64_t v) {
  BeforeValue();
  AppendInt(out_, v);
}
void Writer::Uint(std::uint64_t v) {
  BeforeValue();
  AppendUint(out_, v);
}
void Writer::Double(double v) {
  BeforeValue();
  AppendDouble(out_, v);
}
void Writer::Float(float v) {
  BeforeValue();
  AppendFloat(out_, v);
}
void Writer::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
}
void Writer::Null() {
  BeforeValue();
  out_ += "null";
}
void Writer::Raw(std::string_view json_text) {
  BeforeValue();
  out_ += json_text;
}

}  // namespace json
