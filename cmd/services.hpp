#pragma once
// The supervised tasks that `run` starts, built from the configuration.
#include <vector>

#include "cmd/run.hpp"
#include "config/config.hpp"

namespace cmd {
std::vector<SupervisedTask> DeclareTasks(const config::Config& cfg);
}  // namespace cmd
