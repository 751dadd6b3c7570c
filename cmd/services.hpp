#pragma once
// The supervised tasks that `run` starts, each with its termination hook.
#include <vector>

#include "cmd/components.hpp"
#include "cmd/run.hpp"

namespace cmd {
std::vector<SupervisedTask> DeclareTasks(Components& components);
}  // namespace cmd
