#pragma once
#include <string_view>

namespace plugin_service {

// Drops surrounding white space (Unicode, as the platform's other services trim).
std::string_view TrimSpace(std::string_view text);

}  // namespace plugin_service
