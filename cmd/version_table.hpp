#pragma once
// The compiled-in version table (CONNECTORS.json): one row per connector module of the platform.
#include <string>
#include <string_view>
#include <vector>

#include "tools/runtime/error.hpp"

namespace cmd {
// The `version` of the row under `key`; an error when the table does not decode or lacks the row
// ("cannot find key for plugin %s in CONNECTORS.json file").
rt::Result<std::string> VersionFromTable(std::string_view table_json, std::string_view key);

// The module names of the table's rows, keys with "_" written "-" ("database_clickhouse" is
// "database-clickhouse"); empty when the table does not decode.
std::vector<std::string> ModuleNamesFromTable(std::string_view table_json);
}  // namespace cmd
