#pragma once
// Loading the configuration at start-up and dumping it for `echo`.
#include <ostream>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "tools/config-loader/loader.hpp"

namespace config {

// Defaults, then the file at `path` (the default path when empty), then the
// QUORVANE_PLUGIN_CLICKHOUSE_* variables. Fails only when a value does not convert.
rt::Status Initialize(Config& cfg, const std::string& path, config_loader::LoadOptions options = {});

// The `echo` output: the two header lines, then the dump in `format` (env, yaml, else JSON).
void Echo(const Config& cfg, std::string_view format, std::ostream& out);

}  // namespace config
