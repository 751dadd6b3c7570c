#pragma once
// A small JSON writer that appends to a caller-owned std::string, for hot paths and for the
// protocol records. Output follows Go's encoding/json conventions, which the platform's other
// services share: strings are escaped with HTML-safe escapes ("<", ">", "&" become \u003c,
// \u003e, \u0026), U+2028/U+2029 become \u2028/\u2029, other control characters use the short
// forms \b \f \n \r \t or \u00XX, and invalid UTF-8 is replaced by \ufffd. Floats are written in
// the shortest form that reads back to the same value ('f' notation, exponent notation below
// 1e-6 and from 1e21 on); a NaN or infinity, which JSON cannot carry, is written as null.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// Low-level appenders; they never add separators. AppendString escapes a text longer than
// kStringSlice in slices of about that size, so the room it asks for beyond the result stays
// below six slices however long the text.
inline constexpr std::size_t kStringSlice = 16 * 1024;
void AppendString(std::string& out, std::string_view text);
void AppendInt(std::string& out, std::int64_t v);
void AppendUint(std::string& out, std::uint64_t v);
void AppendDouble(std::string& out, double v);
void AppendFloat(std::string& out, float v);  // shortest form of the 32-bit value

// The same forms written into a caller's buffer, for hot paths that size their output once
// per row instead of growing a string per value. Each returns the end of what it wrote; the
// buffer must have room for the stated maximum.
inline constexpr std::size_t kMaxNumberBytes = 40;  // any number below
constexpr std::size_t MaxStringBytes(std::size_t text_bytes) { return 6 * text_bytes + 2; }
char* WriteString(char* p, std::string_view text);
char* WriteDouble(char* p, double v);
char* WriteFloat(char* p, float v);

// "00" to "99", two characters each, for writers that put down digits two at a time.
inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

inline constexpr std::uint64_t kPowersOf10[20] = {1ULL,
                                                  10ULL,
                                                  100ULL,
                                                  1000ULL,
                                                  10000ULL,
                                                  100000ULL,
                                                  1000000ULL,
                                                  10000000ULL,
                                                  100000000ULL,
                                                  1000000000ULL,
                                                  10000000000ULL,
                                                  100000000000ULL,
                                                  1000000000000ULL,
                                                  10000000000000ULL,
                                                  100000000000000ULL,
                                                  1000000000000000ULL,
                                                  10000000000000000ULL,
                                                  100000000000000000ULL,
                                                  1000000000000000000ULL,
                                                  10000000000000000000ULL};

// The number of decimal digits of v (1 for 0): a guess from the bit length (1233 / 4096 is just
// above log10 2) that is exact or one short, corrected by one comparison.
inline int DigitCount(std::uint64_t v) {
  v |= 1;  // crosses no power of ten above 1, and gives 0 its one digit
  const int guess = (64 - std::countl_zero(v)) * 1233 >> 12;
  return guess + (v >= kPowersOf10[guess] ? 1 : 0);
}

// Exactly n (at least 1) digits of v < 10^n, with leading zeros, two at a time from the right;
// returns p + n.
inline char* WritePaddedDigits(char* p, std::uint64_t v, int n) {
  char* const end = p + n;
  char* q = end;
  for (; q - p >= 2; v /= 100) {
    q -= 2;
    std::memcpy(q, kDigitPairs + 2 * (v % 100), 2);
  }
  if (q != p) *--q = static_cast<char>('0' + v);
  return end;
}

inline char* WriteUint(char* p, std::uint64_t v) {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  return WritePaddedDigits(p, v, DigitCount(v));
}

inline char* WriteInt(char* p, std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0 - u;
  }
  return WriteUint(p, u);
}

// Structured writer: inserts commas and colons itself, so callers only say what comes next.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The next value written belongs to this key.
  void Key(std::string_view key);

  void String(std::string_view v);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Double(double v);
  void Float(float v);
  void Bool(bool v);
  void Null();
  // Already-encoded JSON text, inserted as one value.
  void Raw(std::string_view json_text);

  std::string& Buffer() { return out_; }

 private:
  void BeforeValue();

  std::string& out_;
  // One entry per open container: true while no element has been written into it yet.
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace json
