/*
 * Decides whether a log value may be written bare and, when it may not, renders it as a
 * double-quoted string. Quote walks the input one UTF-8 sequence at a time through DecodeRune. It
 * copies printable characters as they are, escapes quotes, backslashes and controls, and writes
 * each undecodable byte alone as \xNN. PrintableNonAscii and AppendHex serve only Quote, and
 * AppendValue joins the bare-or-quoted choice.
 */
#include "tools/logging/formatters/quote.hpp"

#include <cstdint>

namespace logging {
namespace {

// The set of bytes allowed in bare values; any other byte forces quoting, so every non-ASCII value
// is quoted.
bool SafeByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the byte at s[i] does not
// start a valid, shortest-form sequence of a scalar value.
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    // Example: C3 A9 sets rune to 0x03 here, and the loop makes it (0x03 << 6) | 0x29 = 0xE9. That
    // is at least min 0x80, so length 2 is returned.
    len = 2, min = 0x80, rune = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, rune = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, rune = b0 & 0x07;
  } else {
    // A lone continuation byte (10xxxxxx) or a byte 0xF8 and above cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the input is rejected rather than read past the end.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80, so it fails.
  // Surrogates and values above 0x10FFFF fail too.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

// Characters beyond ASCII that are not printable: controls, format characters, spaces other
// than U+0020, line and paragraph separators, private use and non-characters. Unassigned code
// points are treated as printable (that needs the full Unicode tables).
bool PrintableNonAscii(char32_t r) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kUnprintable[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},        {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},      {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  // This is tested before the table because these two values recur in every plane rather than
  // forming one range.
  if ((r & 0xFFFE) == 0xFFFE) return false;  // U+xFFFE and U+xFFFF of every plane
  // Linear scan over ranges that are inclusive at both ends.
  for (const Range& range : kUnprintable) {
    if (r >= range.lo && r <= range.hi) return false;
  }
  return true;
}

void AppendHex(std::string& out, std::uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Most significant digit first: v = 0x85 with 4 digits takes shifts 12, 8, 4 and 0 and appends
  // 0085.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

bool NeedsQuoting(std::string_view value) {
  // An empty value has no byte to fail the test, so it stays bare.
  for (char c : value) {
    if (!SafeByte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    char32_t r = 0;
    std::size_t len = DecodeRune(s, i, r);
    // Only this one byte is escaped, and the next byte is tried again as a fresh sequence. So a
    // trailing E6 97 becomes \xe6\x97.
    if (len == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r >= 0x20 && r < 0x7F) {
      out += static_cast<char>(r);
    } else if (r >= 0x80 && PrintableNonAscii(r)) {
      // Copies the input bytes of the sequence rather than re-encoding r.
      out.append(s.substr(i, len));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          // Only bytes below 0x20 without a named escape, and 0x7F, reach this branch from ASCII.
          if (r < 0x80) {
            out += "\\x";
            AppendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            AppendHex(out, r, 4);
          } else {
            out += "\\U";
            AppendHex(out, r, 8);
          }
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

void AppendValue(std::string& out, std::string_view value) {
  if (NeedsQuoting(value)) {
    out += Quote(value);
  } else {
    out.append(value);
  }
}

}  // namespace logging
