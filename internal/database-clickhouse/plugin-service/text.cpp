#include "internal/database-clickhouse/plugin-service/text.hpp"

#include "tools/white-space/white_space.hpp"

namespace database_clickhouse::plugin_service {

std::string_view TrimSpace(std::string_view text) { return white_space::Trim(text); }

}  // namespace database_clickhouse::plugin_service
