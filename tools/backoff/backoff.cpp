/*
 * Computes retry waits on a logistic curve and blocks on the caller's context for each one.
 * SigmoidWait maps a count of earlier waits to whole seconds. SigmoidBackoff reads that wait for
 * its current count, raises the count, announces the wait and then blocks, so a wait cut short by
 * the context still counts. Options run in order in the constructor after the default logger is
 * set, so the last logger option wins.
 */
#include "tools/backoff/backoff.hpp"

#include <cmath>

#include "tools/backoff/error_texts.hpp"
#include "tools/runtime/duration.hpp"

namespace backoff {
namespace {

// Steepness of the curve and the wait number at its midpoint.
constexpr double kSteepness = 0.5;
constexpr double kMidpoint = 15;
constexpr double kE = 2.718281828459045;

}  // namespace

std::chrono::seconds SigmoidWait(std::chrono::nanoseconds max_timeout, double attempts) {
  const double max_seconds = std::chrono::duration<double>(max_timeout).count();
  // With a 15 s maximum and 15 earlier waits the exponent is 0, giving 15/2 + 1 = 8.5, which the
  // cast below truncates to 8 s.
  const double w = max_seconds / (1 + std::pow(kE, -kSteepness * (attempts - kMidpoint))) + 1;
  return std::chrono::seconds(static_cast<std::int64_t>(w));
}

Option BackoffWithLogger(std::shared_ptr<logging::CtxLogger> logger) {
  return [logger = std::move(logger)](SigmoidBackoff& b) { b.logger_ = logger; };
}

SigmoidBackoff::SigmoidBackoff(std::chrono::nanoseconds max_timeout, const std::vector<Option>& options)
    : max_timeout_(max_timeout), logger_(logging::DefaultLogger()) {
  for (const auto& option : options) option(*this);
}

rt::Status SigmoidBackoff::BackoffRetry(const rt::Context& ctx) {
  const std::chrono::seconds wait = SigmoidWait(max_timeout_, attempts_);
  attempts_ += 1;
  if (logger_) logger_->InfofWithCtx(ctx, error_texts::kRetryingInFormat, rt::FormatDuration(wait).c_str());
  if (ctx.WaitFor(wait)) {
    if (rt::Error err = ctx.Err()) return rt::Fail(rt::Error::Wrap(err, error_texts::kDoneFailed));
  }
  return {};
}

std::unique_ptr<Backoff> NewBackoff(std::chrono::nanoseconds max_timeout, const std::vector<Option>& options) {
  return std::make_unique<SigmoidBackoff>(max_timeout, options);
}

}  // namespace backoff
