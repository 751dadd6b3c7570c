#pragma once
// The supervised tasks that `run` starts, each with its termination hook.
#include <vector>

#include "cmd/run.hpp"
#include "internal/di/container.hpp"

namespace cmd {
std::vector<SupervisedTask> DeclareTasks(di::Container& components);
}  // namespace cmd
