/*
 * Blocking reads and writes on a non-blocking socket, where every wait can be cut short by abort
 * descriptors. PollFor is the shared wait: it polls the socket with up to two abort descriptors
 * and an optional deadline. PollStream::ReadV calls readv and, on EAGAIN, waits through PollFor.
 * Its idle abort descriptor counts only until the first byte arrives. WriteAll gathers the
 * non-empty pieces into an iovec array and calls sendmsg until every byte is out, waiting through
 * PollFor whenever the socket is full.
 */
#include "tools/web/socket_io.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace web::detail {
namespace {

// Lowercases only an ASCII capital in the first position, so "Broken pipe" becomes "broken pipe"
// and fits after "write to <peer>: ".
std::string SystemText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace

int PollFor(int fd, short events, int abort_fd1, int abort_fd2, std::optional<rt::TimePoint> deadline) {
  for (;;) {
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {fd, events, 0};
    if (abort_fd1 >= 0) fds[n++] = {abort_fd1, POLLIN, 0};
    if (abort_fd2 >= 0) fds[n++] = {abort_fd2, POLLIN, 0};
    int timeout = -1;
    if (deadline) {
      // Rounding up means a deadline 0.3 ms away waits 1 ms rather than 0, so the loop does not
      // spin on zero-timeout polls; the 1 << 30 cap keeps the value within int.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - rt::Clock::now()).count();
      timeout = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    int r = ::poll(fds, n, timeout);
    if (r < 0) {
      // The timeout is recomputed from the deadline on every pass, so signals do not stretch the
      // wait.
      if (errno == EINTR) continue;
      return POLLERR;
    }
    // Abort descriptors are checked before the socket's result, so an abort wins even when the
    // socket is ready too.
    for (nfds_t i = 1; i < n; ++i) {
      if (fds[i].revents != 0) return -1;
    }
    if (r == 0) return 0;
    // This can be POLLERR or POLLHUP alone; callers retry the I/O call, which reports the real
    // error.
    return fds[0].revents;
  }
}

std::size_t PollStream::ReadV(iovec* iov, int n, boost::system::error_code& ec) {
  ec = {};
  // A readv over zero buffers returns 0, which the code below would take as end of stream.
  if (n == 0) return 0;
  for (;;) {
    ssize_t r = ::readv(fd_, iov, n);
    if (r > 0) {
      got_bytes_ = true;
      return static_cast<std::size_t>(r);
    }
    if (r == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = boost::system::error_code(errno, boost::system::system_category());
      return 0;
    }
    // Once any byte has arrived, only kill_fd_ can abort the wait. Any positive result, errors
    // included, loops back to readv.
    int ev = PollFor(fd_, POLLIN, kill_fd_, got_bytes_ ? -1 : idle_abort_fd_, deadline_);
    if (ev < 0) {
      ec = boost::asio::error::operation_aborted;
      return 0;
    }
    if (ev == 0) {
      ec = boost::asio::error::timed_out;
      return 0;
    }
  }
}

rt::Status WriteAll(int fd, std::span<const std::string_view> pieces, int abort_fd, std::string_view peer,
                    int abort_fd2) {
  std::vector<iovec> iov;
  for (auto p : pieces) {
    // Empty pieces are dropped so the loop ends once the real bytes are sent. The const_cast only
    // fits iovec's non-const field.
    if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
  }
  std::size_t first = 0;
  while (first < iov.size()) {
    msghdr msg{};
    msg.msg_iov = iov.data() + first;
    msg.msg_iovlen = iov.size() - first;
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
    ssize_t r = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // There is no deadline, so only the abort descriptors bound this wait.
        int ev = PollFor(fd, POLLOUT, abort_fd, abort_fd2, std::nullopt);
        if (ev < 0) return rt::Fail("write to " + std::string(peer) + ": connection ended while writing");
        continue;
      }
      // Saved because building the message may overwrite errno.
      const int err = errno;
      auto failed = rt::Fail("write to " + std::string(peer) + ": " + SystemText(err));
      errno = err;  // callers tell a peer that went away (EPIPE, ECONNRESET) from other failures
      return failed;
    }
    auto done = static_cast<std::size_t>(r);
    // With pieces of 10 and 5 bytes and r = 12, the first piece is skipped and the second is
    // advanced by 2, leaving 3 bytes.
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

}  // namespace web::detail
