/*
 * Blocks in poll on one descriptor and, when the context has one, on the context's own descriptor.
 * It retries after signals until readiness, the context ending, the deadline passing or a poll
 * failure decides the result.
 */
#include "tools/net/wait.hpp"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace net {

const rt::Error& IoTimeout() {
  static const rt::Error kErr = rt::Error::New("i/o timeout");
  return kErr;
}

rt::Status Wait(const rt::Context& ctx, int fd, short events, std::optional<rt::TimePoint> deadline) {
  for (;;) {
    if (ctx.Done()) return rt::Fail(ctx.Err());
    pollfd fds[2] = {{fd, events, 0}, {ctx.Fd(), POLLIN, 0}};
    const nfds_t count = ctx.Fd() >= 0 ? 2 : 1;
    int timeout_ms = -1;
    if (deadline) {
      // Rounded up, so 0.4 ms left becomes 1 ms rather than 0, which would fail with IoTimeout
      // while time still remains.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - rt::Clock::now());
      if (left.count() <= 0) return rt::Fail(IoTimeout());
      timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
    }
    const int n = ::poll(fds, count, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return rt::Fail(std::string("poll: ") + std::strerror(errno));
    }
    if (count == 2 && fds[1].revents != 0) return rt::Fail(ctx.Err() ? ctx.Err() : rt::Canceled());
    if (fds[0].revents != 0) return {};
  }
}

}  // namespace net
