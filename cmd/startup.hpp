#pragma once
// The process entry: version table, command line, configuration, logger, then the command.
#include <string>
#include <string_view>
#include <vector>

namespace cmd {
// Returns the exit status.
int Main(const std::vector<std::string>& argv, std::string_view version_table);
}  // namespace cmd
