#pragma once
// Waits between the attempts of a retry loop that talks to another platform service. The waits
// follow a logistic curve over the number of waits already made: about a second for the first
// ten, a steep rise around the fifteenth, a plateau at the maximum. Each wait ends at once when
// the caller's context ends, which is how endless retry loops stop at shutdown.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/logging/ctx_logger.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace backoff {

class Backoff {
 public:
  virtual ~Backoff() = default;
  // Computes the next wait, announces it and blocks for it. Fails with the wrapped context
  // error when the context ends first (also when it had ended before the call).
  virtual rt::Status BackoffRetry(const rt::Context& ctx) = 0;
};

// The wait after `attempts` earlier waits with the given maximum: whole seconds, at least one,
// at most the maximum plus one.
std::chrono::seconds SigmoidWait(std::chrono::nanoseconds max_timeout, double attempts);

class SigmoidBackoff;
using Option = std::function<void(SigmoidBackoff&)>;

// Announces every wait as "Retrying in %s\n" at info level; nullptr keeps the waits silent.
Option BackoffWithLogger(std::shared_ptr<logging::CtxLogger> logger);

class SigmoidBackoff final : public Backoff {
 public:
  // The logger is the plain standard-error logger unless an option replaces it.
  explicit SigmoidBackoff(std::chrono::nanoseconds max_timeout, const std::vector<Option>& options = {});
  // Waits for announcements still being handed over.
  ~SigmoidBackoff() override;
  SigmoidBackoff(const SigmoidBackoff&) = delete;
  SigmoidBackoff& operator=(const SigmoidBackoff&) = delete;

  rt::Status BackoffRetry(const rt::Context& ctx) override;

  // Waits computed so far; never reset.
  double Attempts() const { return attempts_; }

 private:
  friend Option BackoffWithLogger(std::shared_ptr<logging::CtxLogger> logger);
  void Announce(const rt::Context& ctx, std::chrono::seconds wait);

  double attempts_ = 0;
  std::chrono::nanoseconds max_timeout_;
  std::shared_ptr<logging::CtxLogger> logger_;

  // A logging call may wait (on the broker), so announcements run beside the wait, each on a
  // short task of its own that this object owns and joins.
  struct Announcer {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<Announcer> announcers_;
};

std::unique_ptr<Backoff> NewBackoff(std::chrono::nanoseconds max_timeout, const std::vector<Option>& options = {});

}  // namespace backoff
