/*
 * Decodes percent escapes, reading '+' as a blank only under Plus::kSpace and returning input with
 * nothing to decode as a plain copy. It also encodes query components in form style, and
 * EncodeQuery stable-sorts pairs by key and joins each encoded pair with '&'.
 */
#include "tools/percent/percent.hpp"

#include <algorithm>

namespace percent {
namespace {

// Value of one hex digit in either case, or -1 for any other byte, which Decode rejects as a
// broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> Decode(std::string_view encoded, Plus plus) {
  // Most paths and values hold nothing to decode.
  if (encoded.find('%') == std::string_view::npos &&
      (plus != Plus::kSpace || encoded.find('+') == std::string_view::npos)) {
    return std::string(encoded);
  }
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+' && plus == Plus::kSpace) {
      out.push_back(' ');
    } else if (c == '%') {
      // A '%' needs two bytes after it: in "ab%4" it sits at index 2, and 2 + 2 equals the size 4,
      // so decoding fails.
      if (i + 2 >= encoded.size()) return std::nullopt;
      const int hi = HexValue(encoded[i + 1]);
      const int lo = HexValue(encoded[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      // Skips both hex digits; the loop's ++i then steps past the escape.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string EncodeQueryComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // Indexing by the unsigned byte keeps high bytes in range: 0xE2 gives "E" then "2".
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string EncodeQuery(std::vector<std::pair<std::string, std::string>> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += EncodeQueryComponent(key);
    out += '=';
    out += EncodeQueryComponent(value);
  }
  return out;
}

}  // namespace percent
