#pragma once
// `run`: the supervised tasks of the service and their orderly termination.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/terminator.hpp"

namespace cmd {

// A supervised task of `run` and the termination hook that stops it.
struct SupervisedTask {
  std::string name;
  // Runs on the group context until it ends or fails; a failure ends the run through termination.
  std::function<rt::Status(const rt::Context&)> serve;
  int hook_order = 0;
  std::chrono::nanoseconds hook_limit{};
  std::function<void(const rt::Context&)> stop;
};

struct RunOptions {
  std::vector<int> signals;  // SIGINT and SIGTERM in the service
  std::chrono::nanoseconds overall_limit = std::chrono::seconds(30);
  // What run prints "Running with %d CPUs" to.
  std::function<void(const std::string&)> print;
};

// The number of CPUs this process may run on.
int AvailableCpus();

// Runs the declared tasks until a signal arrives or one of them fails, then the hooks. Returns
// the exit status: 0 after a signal and an orderly termination, 1 when the run ended because a
// task failed (the port was taken, say). When termination exceeds its limit, logs
// "cmd - Run Wait failed: %v" at fatal level, which ends the process with status 1.
// `left_running` tells the caller that a hook or a task was abandoned still running.
int Run(const std::function<std::vector<SupervisedTask>()>& declare, const RunOptions& options,
        bool* left_running = nullptr);
int Run(std::vector<SupervisedTask> tasks, const RunOptions& options, bool* left_running = nullptr);

}  // namespace cmd
