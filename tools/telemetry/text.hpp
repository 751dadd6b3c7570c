#pragma once
// Small text helpers shared by the header and environment readers of this library.
#include <string_view>

namespace telemetry::text {

// Without leading and trailing blanks and tabs (HTTP's optional white space).
std::string_view TrimOws(std::string_view s);

}  // namespace telemetry::text
