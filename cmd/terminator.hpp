#pragma once
// The termination coordinator: turns SIGINT/SIGTERM into the cancellation of the application
// context and, once the supervised work has ended, runs the registered termination hooks by
// ascending order, each with its own time limit, the whole within an overall limit.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace cmd {

struct TerminationHook {
  std::string name;
  int order = 0;
  std::chrono::nanoseconds limit{};
  // Runs on its own thread with a fresh context that expires after `limit`. A hook that outlives
  // its limit is left running; it must keep alive whatever it uses.
  std::function<void(const rt::Context&)> action;
};

// "component: %q (order: %d)", or "nameless component (order: %d)" for a blank name.
std::string DescribeHook(const std::string& name, int order);

// Blocks `signals` in the calling thread; threads started afterwards inherit the mask. Called
// first thing in main, so that no thread ever takes the signals' default action.
void BlockSignals(const std::vector<int>& signals);

// Every thread it starts has an owner: the signal watcher is joined by the destructor, a hook's
// thread by Wait once the hook has returned. Only a hook that overruns its limit is abandoned.
class Terminator {
 public:
  struct Options {
    // Signals that start termination; the first one counts, later ones change nothing.
    std::vector<int> signals;
    std::chrono::nanoseconds overall_limit = std::chrono::seconds(30);
    // Receives the hook messages (info level).
    std::function<void(const std::string&)> log;
  };

  Terminator(const rt::Context& parent, Options options);
  Terminator(const Terminator&) = delete;
  Terminator& operator=(const Terminator&) = delete;
  ~Terminator();

  // The application context: ends when a signal arrives (or with the parent).
  const rt::Context& Context() const { return ctx_; }
  // Cancels the application context as a signal would.
  void Terminate() { cancel_(); }

  void Register(TerminationHook hook);

  // Called once: waits until `work` ends, then runs the hooks on the calling thread. Returns
  // "termination timed out after %v" when the hooks take longer than the overall limit; hooks
  // still running then are abandoned and later orders never start.
  rt::Status Wait(const rt::Context& work);

  // True when Wait abandoned a hook that was still running.
  bool LeftWorkRunning() const;

 private:
  void WatchSignals(int signal_fd, int stop_fd);

  rt::Context ctx_;
  rt::CancelFunc cancel_;
  Options options_;
  // Hooks are registered under this lock, and Wait holds it while the hooks run.
  mutable std::mutex hooks_mu_;
  std::vector<TerminationHook> hooks_;
  bool hook_abandoned_ = false;
  int stop_fd_ = -1;
  std::thread watcher_;
};

}  // namespace cmd
