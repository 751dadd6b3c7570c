/*
 * Writes to a client socket from a worker, with the same gather-and-advance loop over sendmsg.
 * Waits go through net::Wait, bounded by the context and a fresh stall deadline each time. A
 * timed-out wait is wrapped with the ClientStoppedReading sentinel. SendNow is a separate single
 * non-blocking pass for short answers.
 */
#include "tools/web/socket_write.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ascii/ascii.hpp"
#include "tools/net/wait.hpp"

namespace web::detail {
namespace {

std::string SystemText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = ascii::ToLower(s[0]);
  return s;
}

}  // namespace

const rt::Error& ClientStoppedReading() {
  // One static instance built on first use, so every stalled write wraps the same sentinel.
  static const rt::Error e = rt::Error::New("the client stopped reading");
  return e;
}

rt::Status WriteAll(const rt::Context& ctx, int fd, std::span<const std::string_view> pieces, std::string_view peer,
                    std::chrono::milliseconds stall) {
  // Answers are a head and a body or a few chunk pieces: those fit on the stack.
  constexpr std::size_t kInline = 8;
  iovec inline_iov[kInline];
  std::vector<iovec> heap_iov;
  std::span<iovec> iov;
  // The test counts all pieces, not just the non-empty ones, so n can never exceed kInline.
  if (pieces.size() <= kInline) {
    std::size_t n = 0;
    for (auto p : pieces) {
      if (!p.empty()) inline_iov[n++] = {const_cast<char*>(p.data()), p.size()};
    }
    iov = std::span<iovec>(inline_iov, n);
  } else {
    heap_iov.reserve(pieces.size());
    for (auto p : pieces) {
      if (!p.empty()) heap_iov.push_back({const_cast<char*>(p.data()), p.size()});
    }
    iov = heap_iov;
  }
  std::size_t first = 0;
  while (first < iov.size()) {
    msghdr msg{};
    msg.msg_iov = iov.data() + first;
    // sendmsg rejects vectors longer than IOV_MAX; the remaining entries go out in later rounds.
    msg.msg_iovlen = std::min<std::size_t>(iov.size() - first, IOV_MAX);
    const ssize_t r = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A client that left makes the socket report an error, which ends this wait too. The
        // stall limit starts afresh with every wait, as every wait follows bytes taken.
        if (auto waited = net::Wait(ctx, fd, POLLOUT, net::DeadlineAfter(stall)); !waited) {
          // Only a stall timeout is labelled as the client stopping reading; context ends and
          // socket errors take the generic message.
          if (waited.error().Is(net::IoTimeout())) {
            return rt::Fail(rt::Error::Wrap(
                ClientStoppedReading(),
                "write to " + std::string(peer) + ": no byte taken for " + std::to_string(stall.count()) + "ms"));
          }
          return rt::Fail("write to " + std::string(peer) + ": connection ended while writing");
        }
        continue;
      }
      const int err = errno;
      auto failed = rt::Fail("write to " + std::string(peer) + ": " + SystemText(err));
      // Restored after building the message so callers can still test for EPIPE or ECONNRESET.
      errno = err;
      return failed;
    }
    auto done = static_cast<std::size_t>(r);
    // With pieces of 100 and 50 bytes and r = 120, first moves to the second piece, which shrinks
    // to 30 bytes starting 20 bytes in.
    while (first < iov.size() && done >= iov[first].iov_len) {
      done -= iov[first].iov_len;
      ++first;
    }
    if (first < iov.size()) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
      iov[first].iov_len -= done;
    }
  }
  return {};
}

bool SendNow(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_DONTWAIT keeps even a blocking socket from waiting; a full buffer gives EAGAIN and so
    // false, possibly after a partial send.
    const ssize_t r = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(r));
  }
  return true;
}

}  // namespace web::detail
