#pragma once
// Waits between the attempts of a retry loop that talks to another platform service. The waits
// follow a logistic curve over the number of waits already made: about a second for the first
// ten, a steep rise around the fifteenth, a plateau at the maximum. Each wait ends at once when
// the caller's context ends, which is how endless retry loops stop at shutdown.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

// Announces every wait as "Retrying in %s\n" at info level, on the calling thread before the
// wait begins; nullptr keeps the waits silent. No logging call waits for the broker (its output
// queues the line), so the announcement does not lengthen the wait.
Option BackoffWithLogger(std::shared_ptr<logging::CtxLogger> logger);

class SigmoidBackoff final : public Backoff {
 public:
  // The logger is the plain standard-error logger unless an option replaces it.
  explicit SigmoidBackoff(std::chrono::nanoseconds max_timeout, const std::vector<Option>& options = {});
  SigmoidBackoff(const SigmoidBackoff&) = delete;
  SigmoidBackoff& operator=(const SigmoidBackoff&) = delete;

  rt::Status BackoffRetry(const rt::Context& ctx) override;

  // Waits computed so far; never reset.
  double Attempts() const { return attempts_; }

 private:
  friend Option BackoffWithLogger(std::shared_ptr<logging::CtxLogger> logger);

  double attempts_ = 0;
  std::chrono::nanoseconds max_timeout_;
  std::shared_ptr<logging::CtxLogger> logger_;
};

std::unique_ptr<Backoff> NewBackoff(std::chrono::nanoseconds max_timeout, const std::vector<Option>& options = {});

}  // namespace backoff
