#pragma once
#include <string_view>

namespace database_clickhouse::plugin_service {

// Drops surrounding white space (Unicode, as the platform's other services trim).
std::string_view TrimSpace(std::string_view text);

}  // namespace database_clickhouse::plugin_service
