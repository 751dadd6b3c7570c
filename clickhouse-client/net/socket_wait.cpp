/*
 * Blocks on poll until a socket is ready, the context ends, or a per-operation deadline passes.
 * The context's fd is polled alongside the socket when it has one. A socket with any returned
 * event counts as ready, errors included, so the following syscall reports them. A timeout returns
 * the shared IoTimeout error, which lets callers compare against it.
 */
#include "clickhouse-client/net/socket_wait.hpp"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace clickhouse_client::net {

const rt::Error& IoTimeout() {
  static const rt::Error kErr = rt::Error::New("i/o timeout");
  return kErr;
}

rt::Status WaitReady(const rt::Context& ctx, int fd, short events, std::chrono::milliseconds op_timeout) {
  std::optional<rt::TimePoint> limit;
  // The deadline is fixed once, before the loop, so retries after EINTR do not extend it; a zero
  // or negative op_timeout means no deadline.
  if (op_timeout.count() > 0) limit = rt::Clock::now() + op_timeout;
  for (;;) {
    if (ctx.Done()) return rt::Fail(ctx.Err());
    pollfd fds[2] = {{fd, events, 0}, {ctx.Fd(), POLLIN, 0}};
    // Without a context fd only the socket is polled, and cancellation is then seen only through
    // ctx.Done() at the top of each loop.
    const nfds_t count = ctx.Fd() >= 0 ? 2 : 1;
    int timeout_ms = -1;
    if (limit) {
      // Rounding up turns 0.4 ms left into 1 rather than 0, which avoids a zero-timeout poll
      // spinning; the cap of 2^30 ms keeps the value inside an int.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - rt::Clock::now());
      if (left.count() <= 0) return rt::Fail(IoTimeout());
      timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
    }
    const int n = ::poll(fds, count, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return rt::Fail(std::string("poll: ") + std::strerror(errno));
    }
    // Activity on the context fd wins over socket readiness in the same poll.
    if (count == 2 && fds[1].revents != 0) return rt::Fail(ctx.Err() ? ctx.Err() : rt::Canceled());
    if (fds[0].revents != 0) return {};  // ready, or an error the next syscall will report
  }
}

}  // namespace clickhouse_client::net
