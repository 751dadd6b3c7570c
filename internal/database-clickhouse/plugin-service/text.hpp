#pragma once
#include <string_view>

namespace plugin_service {

// Drops surrounding ASCII white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace plugin_service
