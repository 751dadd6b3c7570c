#pragma once
#include <string>
#include <string_view>

namespace config_loader {
// `s` as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view s);
}  // namespace config_loader
