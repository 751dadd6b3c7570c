#include "cmd/run.hpp"

#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "cmd/error_texts.hpp"
#include "tools/logging/shipping_marker.hpp"
#include "tools/logging/stderr_line.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/runtime/scope_exit.hpp"
#include "tools/runtime/task_group.hpp"
#include "tools/telemetry/span.hpp"

namespace cmd {
namespace {

// Counts the group's tasks still running, so run can tell whether joining them would block.
struct TaskTracker {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;

  bool WaitAllDone(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return running == 0; });
  }
};

}  // namespace

int AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

RunOutcome Run(std::vector<SupervisedTask> tasks, const RunOptions& options) {
  return Run([&tasks] { return std::move(tasks); }, options);
}

RunOutcome Run(const std::function<std::vector<SupervisedTask>()>& declare, const RunOptions& options) {
  if (options.print) options.print("Running with " + std::to_string(AvailableCpus()) + " CPUs\n");
  std::vector<SupervisedTask> tasks;
  try {
    tasks = declare();
  } catch (const std::exception& e) {
    // A component that cannot even be constructed is a defect of the program.
    logging::WriteStderrLine(std::string(error_texts::kDeclareComponentsFailed) + e.what() + "\n");
    RunOutcome failed;
    failed.status = 1;
    return failed;
  }

  auto [run_ctx, span] = telemetry::StartSpan(rt::Context::Background(), "Run");
  span->SetAttribute("otel.library.name", "cmd");
  // Ends the span "Run" however run returns.
  rt::ScopeExit span_end([&span] { span->End(); });

  // The coordinator logs through a copy of the start-up logger bound to the application
  // context. The copy shares the logger's outputs, which the broker initialisation after the
  // registration extends by the broker: the context carries the marker that keeps records from
  // the broker, so termination messages stay in the file and on standard output. The context
  // is only known once the coordinator exists.
  auto logger = std::make_shared<std::shared_ptr<logging::SystemLogger>>();
  Terminator terminator(
      run_ctx,
      {.signals = options.signals, .overall_limit = options.overall_limit, .log = [logger](const std::string& message) {
         if (*logger) (*logger)->Info(message);
       }});
  *logger = std::make_shared<logging::SystemLogger>(
      logging::System()->WithContext(logging::WithLogsDisabled(terminator.Context())));
  const std::shared_ptr<logging::CtxLogger> failures = options.logger ? options.logger : logging::SystemRef();

  // Held by pointer: a task that ignores cancellation is handed to the caller, not joined here.
  auto group = std::make_unique<rt::TaskGroup>(terminator.Context());
  auto tracker = std::make_shared<TaskTracker>();
  for (auto& task : tasks) {
    {
      std::lock_guard lock(tracker->mu);
      ++tracker->running;
    }
    group->Go(
        [serve = std::move(task.serve), name = task.name, tracker, failures](const rt::Context& ctx) -> rt::Status {
          rt::ScopeExit done([&tracker] {
            std::lock_guard lock(tracker->mu);
            --tracker->running;
            tracker->cv.notify_all();
          });
          rt::Status st;
          try {
            st = serve(ctx);
          } catch (const std::exception& e) {
            // Contained as the group would contain it, but reported like any other failure.
            st = rt::Fail(std::string("task panicked: ") + e.what());
          }
          // With the group context still live this failure ends the run: said before the group
          // context ends, which starts termination. A task that fails once the run is ending
          // (serving always ends with an error) changes nothing and is not reported again.
          if (!st && !ctx.Done()) {
            failures->ErrorfWithCtx(ctx, error_texts::kTaskFailedFormat, name.c_str(), st.error().Message().c_str());
          }
          return st;
        });
    if (task.stop) {
      terminator.Register({task.name, task.hook_order, task.hook_limit, std::move(task.stop)});
    }
  }

  group->ctx().Wait();
  // The application context ends only by a signal: if it is still live, a task failed.
  const bool task_failed = !terminator.Context().Done();
  rt::Status waited = terminator.Wait(group->ctx());
  if (!waited) {
    logging::System()->Fatalf(error_texts::kRunWaitFailedFormat, waited.error().Message().c_str());
  }

  // The hooks have stopped the tasks; one that still runs after a short grace is left to the
  // caller instead of being joined.
  RunOutcome outcome;
  outcome.status = task_failed ? 1 : 0;
  outcome.hook_abandoned = terminator.LeftWorkRunning();
  if (tracker->WaitAllDone(std::chrono::seconds(1))) {
    group->Wait();
  } else {
    outcome.unfinished_tasks = std::move(group);
  }
  return outcome;
}

}  // namespace cmd
