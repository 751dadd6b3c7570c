#pragma once
// The compiled-in version table (CONNECTORS.json): one row per connector module of the platform.
#include <string>
#include <string_view>

#include "tools/runtime/error.hpp"

namespace cmd {
// The `version` of the row under `key`; an error when the table does not decode or lacks the row
// ("cannot find key for plugin %s in CONNECTORS.json file").
rt::Result<std::string> VersionFromTable(std::string_view table_json, std::string_view key);
}  // namespace cmd
