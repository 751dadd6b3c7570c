#include "cmd/terminator.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "tools/logging/formatters/quote.hpp"
#include "tools/runtime/duration.hpp"

namespace cmd {
namespace {

std::string Duration(std::chrono::nanoseconds d) { return rt::FormatDuration(d); }

// What one started hook reports back; shared with its thread, which may outlive the runner.
struct HookRun {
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

std::shared_ptr<HookRun> StartHook(const TerminationHook& hook, rt::TimePoint start) {
  auto run = std::make_shared<HookRun>();
  try {
    std::thread([action = hook.action, limit = hook.limit, run, start] {
      std::optional<std::string> failure;
      {
        auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), limit);
        rt::CancelGuard guard(cancel);
        try {
          if (action) action(ctx);
        } catch (const std::exception& e) {
          failure = e.what();
        } catch (...) {
          failure = "unknown exception";
        }
      }
      run->Finish(rt::Clock::now() - start, std::move(failure));
    }).detach();
  } catch (const std::exception& e) {
    run->Finish(rt::Clock::now() - start, std::string("the hook could not be started: ") + e.what());
  }
  return run;
}

}  // namespace

std::string DescribeHook(const std::string& name, int order) {
  bool blank = std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
  if (blank) return "nameless component (order: " + std::to_string(order) + ")";
  return "component: " + logging::Quote(name) + " (order: " + std::to_string(order) + ")";
}

void BlockSignals(const std::vector<int>& signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct Terminator::Shared {
  // Hooks are registered under this lock, and the runner holds it while the hooks run.
  std::mutex hooks_mu;
  std::vector<TerminationHook> hooks;
  std::function<void(const std::string&)> log;

  std::mutex state_mu;
  std::condition_variable state_cv;
  bool runner_done = false;
  bool hook_abandoned = false;

  void Log(const std::string& message) const {
    if (log) log(message);
  }

  void RunHooks() {
    {
      std::lock_guard hooks_lock(hooks_mu);
      std::set<int> orders;
      for (const auto& h : hooks) orders.insert(h.order);
      for (int order : orders) {
        struct Started {
          const TerminationHook* hook;
          rt::TimePoint start;
          std::shared_ptr<HookRun> run;
        };
        std::vector<Started> started;
        for (const auto& h : hooks) {
          if (h.order != order) continue;
          auto start = rt::Clock::now();
          started.push_back({&h, start, StartHook(h, start)});
        }
        for (const auto& s : started) {
          std::string who = DescribeHook(s.hook->name, s.hook->order);
          std::unique_lock lock(s.run->mu);
          bool done = s.run->cv.wait_until(lock, s.start + s.hook->limit, [&] { return s.run->done; });
          // A hook that returned only once its limit had passed ended because its context
          // expired: that is a time-out too, though a late wake-up here may find it done.
          if (!done || s.run->took >= s.hook->limit) {
            lock.unlock();
            if (!done) {
              std::lock_guard state_lock(state_mu);
              hook_abandoned = true;
            }
            Log("registered hook timed out after " + Duration(s.hook->limit) + " for " + who);
          } else if (s.run->failure) {
            std::string message = "registered hook panicked after " + Duration(s.run->took) + " for " + who +
                                  ", recovered: " + *s.run->failure;
            lock.unlock();
            Log(message);
          } else {
            std::string message = "registered hook finished termination in " + Duration(s.run->took) +
                                  " (out of maximum " + Duration(s.hook->limit) + ") for " + who;
            lock.unlock();
            Log(message);
          }
        }
      }
    }
    std::lock_guard state_lock(state_mu);
    runner_done = true;
    state_cv.notify_all();
  }
};

Terminator::Terminator(const rt::Context& parent, Options options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
  auto [ctx, cancel] = rt::WithCancel(parent);
  ctx_ = std::move(ctx);
  cancel_ = std::move(cancel);
  shared_->log = options_.log;
  if (options_.signals.empty()) return;

  BlockSignals(options_.signals);
  // An ignored signal is discarded before it could queue (shells start background jobs with
  // SIGINT ignored); blocked everywhere, the default disposition never acts.
  for (int s : options_.signals) ::signal(s, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  for (int s : options_.signals) sigaddset(&set, s);
  int signal_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signal_fd < 0 || stop_fd_ < 0) {
    // Without a watcher the signals would stay blocked and pending forever; let them act.
    if (signal_fd >= 0) ::close(signal_fd);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  watcher_ = std::thread([this, signal_fd] { WatchSignals(signal_fd, stop_fd_); });
}

Terminator::~Terminator() {
  if (watcher_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
    watcher_.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void Terminator::WatchSignals(int signal_fd, int stop_fd) {
  pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) {
      // Drain every queued signal: the first one cancels, the rest change nothing.
      signalfd_siginfo info;
      while (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      cancel_();
    }
  }
  ::close(signal_fd);
}

void Terminator::Register(TerminationHook hook) {
  std::lock_guard lock(shared_->hooks_mu);
  shared_->hooks.push_back(std::move(hook));
}

rt::Status Terminator::Wait(const rt::Context& work) {
  work.Wait();
  auto deadline = rt::Clock::now() + options_.overall_limit;
  try {
    std::thread([shared = shared_] { shared->RunHooks(); }).detach();
  } catch (const std::exception& e) {
    return rt::Fail(std::string("termination could not start: ") + e.what());
  }
  std::unique_lock lock(shared_->state_mu);
  if (!shared_->state_cv.wait_until(lock, deadline, [&] { return shared_->runner_done; })) {
    return rt::Fail("termination timed out after " + Duration(options_.overall_limit));
  }
  return {};
}

bool Terminator::LeftWorkRunning() const {
  std::lock_guard lock(shared_->state_mu);
  return !shared_->runner_done || shared_->hook_abandoned;
}

}  // namespace cmd
