#include "tools/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  char buf[6] = {'\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF],
                 kHex[code & 0xF]};
  out.append(buf, 6);
}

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

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80; }

template <class F>
char* WriteFloating(char* p, F v) {
  if (!std::isfinite(v)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  const F abs = std::fabs(v);
  const bool exponent = abs != 0 && (abs < F(1e-6) || abs >= F(1e21));
  auto res = exponent ? std::to_chars(p, p + kMaxNumberBytes, v, std::chars_format::scientific)
                      : std::to_chars(p, p + kMaxNumberBytes, v, std::chars_format::fixed);
  char* end = res.ptr;
  // Two-digit negative exponents lose their leading zero ("1e-07" -> "1e-7"), as Go writes them.
  if (exponent && end - p >= 4 && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
    end[-2] = end[-1];
    --end;
  }
  return end;
}

template <class F>
void AppendFloating(std::string& out, F v) {
  char buf[kMaxNumberBytes];
  out.append(buf, static_cast<std::size_t>(WriteFloating(buf, v) - buf));
}

// Offset of the first byte in s[from, size) that needs more than copying, or size.
std::size_t PlainRun(std::string_view s, std::size_t from) {
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a signed compare below 0x20 also catches every byte from 0x80 up.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i amp = _mm_set1_epi8('&');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(c, space), _mm_cmpeq_epi8(c, quote)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, backslash), _mm_cmpeq_epi8(c, lt)),
                     _mm_or_si128(_mm_cmpeq_epi8(c, gt), _mm_cmpeq_epi8(c, amp))));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < s.size() && !NeedsEscape(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

char* WriteUnicodeEscape(char* p, unsigned code) {
  const char buf[6] = {'\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF],
                       kHex[code & 0xF]};
  std::memcpy(p, buf, 6);
  return p + 6;
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!NeedsEscape(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      unsigned code = 0;
      const std::size_t len = Utf8SequenceLength(s, i, code);
      if (len != 0 && code != 0x2028 && code != 0x2029) {
        i += len;
        continue;
      }
      out.append(s.data() + start, i - start);
      if (len == 0) {
        out += "\\ufffd";
        i += 1;
      } else {
        AppendUnicodeEscape(out, code);
        i += len;
      }
      start = i;
      continue;
    }
    out.append(s.data() + start, i - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: AppendUnicodeEscape(out, c); break;
    }
    ++i;
    start = i;
  }
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

char* WriteString(char* p, std::string_view s) {
  *p++ = '"';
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
      case '"': *p++ = '\\'; *p++ = '"'; break;
      case '\\': *p++ = '\\'; *p++ = '\\'; break;
      case '\n': *p++ = '\\'; *p++ = 'n'; break;
      case '\r': *p++ = '\\'; *p++ = 'r'; break;
      case '\t': *p++ = '\\'; *p++ = 't'; break;
      case '\b': *p++ = '\\'; *p++ = 'b'; break;
      case '\f': *p++ = '\\'; *p++ = 'f'; break;
      default: p = WriteUnicodeEscape(p, c); break;
    }
    ++i;
  }
  *p++ = '"';
  return p;
}

char* WriteInt(char* p, std::int64_t v) { return std::to_chars(p, p + kMaxNumberBytes, v).ptr; }
char* WriteUint(char* p, std::uint64_t v) { return std::to_chars(p, p + kMaxNumberBytes, v).ptr; }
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
