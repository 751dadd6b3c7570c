#pragma once
// Blocking I/O on a non-blocking socket: every wait polls the socket together with the
// descriptors that may end it (server shutdown, connection kill) and an optional deadline.
// PollStream satisfies Beast's SyncReadStream so its parsers read through it.
#include <sys/uio.h>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace web::detail {

// Waits for `events` on `fd`; returns the poll result for fd, 0 on timeout, -1 when one of
// the abort descriptors became readable.
int PollFor(int fd, short events, int abort_fd1, int abort_fd2, std::optional<rt::TimePoint> deadline);

// Writes all pieces; the error text follows the usual system form ("...: broken pipe").
rt::Status WriteAll(int fd, std::span<const std::string_view> pieces, int abort_fd, std::string_view peer,
                    int abort_fd2 = -1);
inline rt::Status WriteAll(int fd, std::initializer_list<std::string_view> pieces, int abort_fd, std::string_view peer,
                           int abort_fd2 = -1) {
  return WriteAll(fd, std::span<const std::string_view>(pieces.begin(), pieces.size()), abort_fd, peer, abort_fd2);
}

class PollStream {
 public:
  PollStream(int fd, int kill_fd) : fd_(fd), kill_fd_(kill_fd) {}

  void SetDeadline(std::optional<rt::TimePoint> deadline) { deadline_ = deadline; }
  // While no byte of the current request has arrived, this descriptor also ends a wait
  // (an idle connection closes at shutdown); -1 for none.
  void SetIdleAbortFd(int fd) {
    idle_abort_fd_ = fd;
    got_bytes_ = false;
  }
  bool GotBytes() const { return got_bytes_; }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    iovec iov[16];
    int n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers) && n < 16; ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      iov[n].iov_base = b.data();
      iov[n].iov_len = b.size();
      ++n;
    }
    return ReadV(iov, n, ec);
  }
  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code ec;
    auto n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  std::size_t ReadV(iovec* iov, int n, boost::system::error_code& ec);

  int fd_;
  int kill_fd_;
  int idle_abort_fd_ = -1;
  bool got_bytes_ = false;
  std::optional<rt::TimePoint> deadline_;
};

}  // namespace web::detail
