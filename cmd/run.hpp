#pragma once
// `run`: the supervised tasks of the service and their orderly termination.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/terminator.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/runtime/task_group.hpp"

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
  // Where the failure of a task that ends the run is reported, at error level; the process-wide
  // system logger as it is at that moment when unset.
  std::shared_ptr<logging::CtxLogger> logger = nullptr;
};

// The number of CPUs this process may run on.
int AvailableCpus();

// How a run ended.
struct RunOutcome {
  // 0 after a signal and an orderly termination, 1 when the run ended because a task failed.
  int status = 0;
  // A termination hook overran its limit and still runs.
  bool hook_abandoned = false;
  // The tasks, when some still ran a short grace after the hooks: not joined, since that would
  // wait for them for good. Destroying the group cancels and joins them.
  std::unique_ptr<rt::TaskGroup> unfinished_tasks;

  // True when work of the run still runs: the process must then end without destroying what
  // that work may use (objects with static storage included).
  bool LeftWorkRunning() const { return hook_abandoned || unfinished_tasks != nullptr; }
};

// Runs the declared tasks until a signal arrives or one of them fails, then the hooks. A task
// that fails while the run is still going is reported with its whole error chain as
// "cmd Run task %s failed, the run ends: %v" before termination starts. When
// termination exceeds its limit, logs "cmd - Run Wait failed: %v" at fatal level, which ends
// the process with status 1. Every thread the run started has been joined on return unless
// the outcome says that work was left running.
RunOutcome Run(const std::function<std::vector<SupervisedTask>()>& declare, const RunOptions& options);
RunOutcome Run(std::vector<SupervisedTask> tasks, const RunOptions& options);

}  // namespace cmd
