#include "tools/white-space/white_space.hpp"

#include <cstddef>

namespace white_space {
namespace {

// The code point at `i` and its length in bytes. Bytes that do not start a well-formed
// sequence count as one non-space unit each, so broken text is never trimmed into.
char32_t DecodeAt(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (b < 0x80) {
    len = 1;
    return b;
  }
  if (b >= 0xC2 && b < 0xE0 && cont(1)) {
    len = 2;
    return static_cast<char32_t>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
  }
  if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
    len = 3;
    return static_cast<char32_t>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
  }
  if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
    len = 4;
    return 0x10000;  // no white space lies beyond the basic plane
  }
  len = 1;
  return 0xFFFD;
}

// Length of the white-space character that ends `s` exactly, or 0.
std::size_t SpaceEndingAt(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const auto b = static_cast<unsigned char>(s[s.size() - n]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: the character starts further back
    std::size_t len = 0;
    const char32_t c = DecodeAt(s, s.size() - n, len);
    return len == n && IsSpace(c) ? n : 0;
  }
  return 0;
}

}  // namespace

bool IsSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty()) {
    std::size_t len = 0;
    if (!IsSpace(DecodeAt(text, 0, len))) break;
    text.remove_prefix(len);
  }
  while (const std::size_t n = SpaceEndingAt(text)) text.remove_suffix(n);
  return text;
}

bool HasNonSpace(std::string_view text) { return !Trim(text).empty(); }

}  // namespace white_space
