#pragma once
// One termination hook running on its own thread. The thread is joined once the hook has
// returned; a hook still running past its limit is abandoned (its thread detached), since
// nothing can make it stop. The hook therefore keeps alive whatever it uses.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/runtime/context.hpp"

namespace cmd {

class StartedHook {
 public:
  // Starts `action` at once on a fresh context that expires after `limit`.
  StartedHook(std::function<void(const rt::Context&)> action, std::chrono::nanoseconds limit);
  StartedHook(const StartedHook&) = delete;
  StartedHook& operator=(const StartedHook&) = delete;
  // Joins the thread when the hook has returned, else abandons it.
  ~StartedHook();

  rt::TimePoint Start() const { return start_; }
  // Waits until the hook returns or `until` passes; true when it has returned.
  bool WaitUntil(rt::TimePoint until);
  // Valid once WaitUntil returned true: how long the hook ran, and the failure it ended in
  // (an exception, or a thread that could not be started).
  std::chrono::nanoseconds Took() const;
  std::optional<std::string> Failure() const;

 private:
  struct Report;
  rt::TimePoint start_;
  std::shared_ptr<Report> report_;
  std::thread thread_;
};

}  // namespace cmd
