#pragma once
// Percent-decoding, shared by every reader of escaped text: URL paths and queries, DSNs,
// and the W3C baggage and resource headers.
#include <optional>
#include <string>
#include <string_view>

namespace percent {

// What a "+" stands for: itself (paths, headers) or a blank (query and form encoding).
enum class Plus { kLiteral, kSpace };

// The decoded bytes, or nullopt when a "%" is not followed by two hex digits.
std::optional<std::string> Decode(std::string_view encoded, Plus plus = Plus::kLiteral);

}  // namespace percent
