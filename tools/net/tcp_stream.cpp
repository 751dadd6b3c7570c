/*
 * Plain TCP stream over the non-blocking socket that Dial returns. Reads and writes first try the
 * system call and only on EAGAIN wait through Wait. Each wait is bounded by the context and by
 * io_timeout through DeadlineAfter. DialStream dials first and then wraps the socket as TCP or
 * TLS.
 */
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "tools/net/dial.hpp"
#include "tools/net/stream_dial.hpp"
#include "tools/net/wait.hpp"

namespace net {
namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class TcpStream final : public Stream {
 public:
  TcpStream(Socket s, std::chrono::milliseconds io_timeout) : socket_(std::move(s)), io_timeout_(io_timeout) {}

  rt::Result<std::size_t> ReadSome(const rt::Context& ctx, void* dst, std::size_t n) override {
    for (;;) {
      // Checked on every pass, so an ended context stops the loop even while waits keep waking.
      if (ctx.Done()) return rt::Fail(ctx.Err());
      const ssize_t got = ::recv(socket_.Get(), dst, n, 0);
      // 0 means the peer closed the stream and is returned as it is.
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return rt::Fail(Errno("reading from server"));
      if (auto st = Wait(ctx, socket_.Get(), POLLIN, DeadlineAfter(io_timeout_)); !st) {
        return rt::Fail(rt::Error::Wrap(st.error(), "reading from server"));
      }
    }
  }

  rt::Status WriteAll(const rt::Context& ctx, const void* data, std::size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      if (ctx.Done()) return rt::Fail(ctx.Err());
      // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
      // which would end the process.
      const ssize_t put = ::send(socket_.Get(), p, n, MSG_NOSIGNAL);
      // Partial sends advance the pointer: if 6 of 10 bytes go out, the next pass sends the
      // remaining 4.
      if (put >= 0) {
        p += put;
        n -= static_cast<std::size_t>(put);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return rt::Fail(Errno("writing to server"));
      if (auto st = Wait(ctx, socket_.Get(), POLLOUT, DeadlineAfter(io_timeout_)); !st) {
        return rt::Fail(rt::Error::Wrap(st.error(), "writing to server"));
      }
    }
    return {};
  }

  bool Stale() const override { return SocketStale(socket_.Get()); }

 private:
  Socket socket_;
  std::chrono::milliseconds io_timeout_;
};

}  // namespace

bool SocketStale(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A zero timeout makes poll return at once; any readiness, and also a poll error (-1), counts as
  // stale.
  return ::poll(&p, 1, 0) != 0;
}

std::unique_ptr<Stream> MakeTcpStream(Socket socket, std::chrono::milliseconds io_timeout) {
  return std::make_unique<TcpStream>(std::move(socket), io_timeout);
}

rt::Result<std::unique_ptr<Stream>> DialStream(const rt::Context& ctx, const StreamOptions& options) {
  auto socket = Dial(ctx, options.host, options.port, options.dial_timeout);
  if (!socket) return rt::Fail(socket.error());
  if (!options.tls) return MakeTcpStream(std::move(*socket), options.io_timeout);
  return MakeTlsStream(ctx, std::move(*socket), options);
}

}  // namespace net
