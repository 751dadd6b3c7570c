#pragma once
// The one place where a context becomes a poll: every blocking socket step of the service
// waits here, so an ended context or a passed deadline returns at once.
#include <optional>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace net {

// Sentinel for a single wait that passed its own deadline: "i/o timeout".
const rt::Error& IoTimeout();

// Waits until `fd` is ready for `events` (poll flags) or reports an error or hang-up (the
// next syscall on it tells which). Fails with ctx.Err() when the context ends first and with
// IoTimeout() when `deadline` passes first.
// The deadline of one operation limited to `limit` from now; none for a zero limit.
inline std::optional<rt::TimePoint> DeadlineAfter(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return std::nullopt;
  return rt::Clock::now() + limit;
}

rt::Status Wait(const rt::Context& ctx, int fd, short events, std::optional<rt::TimePoint> deadline = std::nullopt);

}  // namespace net
