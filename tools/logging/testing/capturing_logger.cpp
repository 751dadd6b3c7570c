/*
 * Keeps each logged message with its level and its context's trace under one mutex, so tests on
 * any thread can read, search, dump or drain what was logged.
 */
#include "tools/logging/testing/capturing_logger.hpp"

#include <utility>

#include "tools/telemetry/span.hpp"

namespace logging::testing {

void CapturingLogger::LogWithCtx(const rt::Context& ctx, Level level, std::string message) const {
  std::lock_guard lk(mu_);
  records_.push_back({level, std::move(message), telemetry::TraceIdOf(ctx)});
}

std::vector<CapturingLogger::Record> CapturingLogger::Records() const {
  std::lock_guard lk(mu_);
  return records_;
}

std::vector<CapturingLogger::Record> CapturingLogger::Take() {
  std::lock_guard lk(mu_);
  // exchange moves the records out and leaves an empty vector in one locked step, so a record
  // logged meanwhile is neither lost nor returned twice.
  return std::exchange(records_, {});
}

bool CapturingLogger::Contains(std::string_view text) const {
  std::lock_guard lk(mu_);
  for (const auto& r : records_) {
    if (r.message.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string CapturingLogger::Dump() const {
  std::lock_guard lk(mu_);
  std::string out;
  for (const auto& r : records_) out += r.message + "\n";
  return out;
}

}  // namespace logging::testing
