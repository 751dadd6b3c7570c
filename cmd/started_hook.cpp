/*
 * Runs one termination hook on its own thread, with a context that expires after the hook's limit.
 * The thread reports completion, elapsed time and any exception through a Report shared with this
 * object and guarded by a mutex and condition variable. The caller waits with WaitUntil, reads
 * Took and Failure once that returns true, and the destructor then joins or detaches the thread
 * depending on whether the report arrived.
 */
#include "cmd/started_hook.hpp"

#include <condition_variable>
#include <mutex>

namespace cmd {

// What the hook's thread reports back; shared with the thread, which outlives this side when
// the hook is abandoned.
struct StartedHook::Report {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::chrono::nanoseconds took{};
  std::optional<std::string> failure;

  void Finish(std::chrono::nanoseconds elapsed, std::optional<std::string> why) {
    std::lock_guard lock(mu);
    done = true;
    took = elapsed;
    failure = std::move(why);
    cv.notify_all();
  }
};

StartedHook::StartedHook(std::function<void(const rt::Context&)> action, std::chrono::nanoseconds limit)
    : start_(rt::Clock::now()), report_(std::make_shared<Report>()) {
  try {
    // The thread holds its own pointer to the report and copies of start and limit, so after a
    // detach it touches nothing of this object.
    thread_ = std::thread([action = std::move(action), limit, report = report_, start = start_] {
      std::optional<std::string> failure;
      {
        auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), limit);
        // The inner block cancels and drops the context before Finish, so a hook that has reported
        // has only its closure left to release.
        rt::CancelGuard guard(cancel);
        try {
          if (action) action(ctx);
        } catch (const std::exception& e) {
          failure = e.what();
        } catch (...) {
          failure = "unknown exception";
        }
      }
      report->Finish(rt::Clock::now() - start, std::move(failure));
    });
  } catch (const std::exception& e) {
    // A thread that cannot be created is reported as finished at once with a failure, so WaitUntil
    // returns immediately and the destructor finds no joinable thread.
    report_->Finish(rt::Clock::now() - start_, std::string("the hook could not be started: ") + e.what());
  }
}

StartedHook::~StartedHook() {
  if (!thread_.joinable()) return;
  bool done;
  {
    std::lock_guard lock(report_->mu);
    done = report_->done;
  }
  // A hook that has reported only unwinds its own closure: the join does not wait for work.
  if (done) {
    thread_.join();
  } else {
    // The detached thread keeps the report alive through its own pointer until it finishes.
    thread_.detach();
  }
}

bool StartedHook::WaitUntil(rt::TimePoint until) {
  std::unique_lock lock(report_->mu);
  return report_->cv.wait_until(lock, until, [&] { return report_->done; });
}

std::chrono::nanoseconds StartedHook::Took() const {
  std::lock_guard lock(report_->mu);
  return report_->took;
}

std::optional<std::string> StartedHook::Failure() const {
  std::lock_guard lock(report_->mu);
  return report_->failure;
}

}  // namespace cmd
