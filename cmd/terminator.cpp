#include "cmd/terminator.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <set>

#include "cmd/error_texts.hpp"
#include "cmd/started_hook.hpp"
#include "tools/logging/formatters/quote.hpp"
#include "tools/runtime/duration.hpp"

namespace cmd {
namespace {

std::string Duration(std::chrono::nanoseconds d) { return rt::FormatDuration(d); }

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

Terminator::Terminator(const rt::Context& parent, Options options) : options_(std::move(options)) {
  auto [ctx, cancel] = rt::WithCancel(parent);
  ctx_ = std::move(ctx);
  cancel_ = std::move(cancel);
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
  std::lock_guard lock(hooks_mu_);
  hooks_.push_back(std::move(hook));
}

rt::Status Terminator::Wait(const rt::Context& work) {
  work.Wait();
  const rt::TimePoint deadline = rt::Clock::now() + options_.overall_limit;
  auto log = [this](const std::string& message) {
    if (options_.log) options_.log(message);
  };

  std::lock_guard hooks_lock(hooks_mu_);
  std::set<int> orders;
  for (const auto& h : hooks_) orders.insert(h.order);
  for (int order : orders) {
    std::vector<const TerminationHook*> of_order;
    // Leaving this scope joins the thread of every hook that returned and abandons the others.
    std::list<StartedHook> started;
    for (auto& h : hooks_) {
      if (h.order != order) continue;
      of_order.push_back(&h);
      // The hook's thread becomes the only owner of the action, so that once joined nothing
      // of the hook is left.
      started.emplace_back(std::move(h.action), h.limit);
    }
    auto run = started.begin();
    for (const TerminationHook* hook : of_order) {
      const rt::TimePoint hook_deadline = run->Start() + hook->limit;
      bool done = run->WaitUntil(std::min(hook_deadline, deadline));
      if (!done && hook_deadline > deadline) {
        // The overall limit ran out first: every hook of this order still running is abandoned.
        for (auto& s : started) hook_abandoned_ |= !s.WaitUntil(rt::Clock::now());
        return rt::Fail(error_texts::kTerminationTimedOut + Duration(options_.overall_limit));
      }
      std::string who = DescribeHook(hook->name, hook->order);
      // A hook that returned only once its limit had passed ended because its context
      // expired: that is a time-out too, though a late wake-up here may find it done.
      if (!done || run->Took() >= hook->limit) {
        hook_abandoned_ |= !done;
        log(error_texts::kHookTimedOut + Duration(hook->limit) + " for " + who);
      } else if (auto failure = run->Failure()) {
        log(error_texts::kHookPanicked + Duration(run->Took()) + " for " + who + ", recovered: " + *failure);
      } else {
        log(error_texts::kHookFinished + Duration(run->Took()) + " (out of maximum " + Duration(hook->limit) +
            ") for " + who);
      }
      ++run;
    }
  }
  return {};
}

bool Terminator::LeftWorkRunning() const {
  std::lock_guard lock(hooks_mu_);
  return hook_abandoned_;
}

}  // namespace cmd
