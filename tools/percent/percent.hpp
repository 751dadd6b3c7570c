#pragma once
// Percent-decoding, shared by every reader of escaped text: URL paths and queries, DSNs,
// and the W3C baggage and resource headers; and the encoding of URL queries.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace percent {

// What a "+" stands for: itself (paths, headers) or a blank (query and form encoding).
enum class Plus { kLiteral, kSpace };

// The decoded bytes, or nullopt when a "%" is not followed by two hex digits.
std::optional<std::string> Decode(std::string_view encoded, Plus plus = Plus::kLiteral);

// One query key or value in form encoding: letters, digits and "-_.~" stay, a blank becomes
// "+", every other byte "%XX".
std::string EncodeQueryComponent(std::string_view text);

// "k1=v1&k2=v2" with the pairs sorted by key (values of one key keep their order).
std::string EncodeQuery(std::vector<std::pair<std::string, std::string>> pairs);

}  // namespace percent
