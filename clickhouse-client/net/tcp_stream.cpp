/*
 * Opens TCP connections and wraps a connected socket as a stream. DialTcp resolves the host, tries
 * each address with a non-blocking connect bounded by the dial timeout, and returns the first
 * socket that connects or else the last error seen. TcpStream then reads and writes through the
 * non-blocking socket, calling WaitReady on EAGAIN with the per-operation I/O timeout. Dial picks
 * a plain or TLS stream over the dialed socket.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "clickhouse-client/net/socket_wait.hpp"
#include "clickhouse-client/net/tcp_dial.hpp"

namespace clickhouse_client::net {
namespace {

// Uses errno as it stands, so it must run right after the failed call.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class TcpStream final : public Stream {
 public:
  TcpStream(SocketHandle s, std::chrono::milliseconds io_timeout)
      : socket_(std::move(s)), io_timeout_(io_timeout) {}

  // Any non-negative recv result is returned as is, including partial reads and 0 for a closed
  // peer.
  rt::Result<std::size_t> ReadSome(const rt::Context& ctx, void* dst, std::size_t n) override {
    for (;;) {
      if (ctx.Done()) return rt::Fail(ctx.Err());
      const ssize_t got = ::recv(socket_.Get(), dst, n, 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return rt::Fail(Errno("reading from server"));
      if (auto st = WaitReady(ctx, socket_.Get(), POLLIN, io_timeout_); !st) {
        return rt::Fail(rt::Error::Wrap(st.error(), "reading from server"));
      }
    }
  }

  // MSG_NOSIGNAL turns a closed peer into an EPIPE error, not a SIGPIPE signal, and partial sends
  // loop until n reaches 0.
  rt::Status WriteAll(const rt::Context& ctx, const void* data, std::size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      if (ctx.Done()) return rt::Fail(ctx.Err());
      const ssize_t put = ::send(socket_.Get(), p, n, MSG_NOSIGNAL);
      if (put >= 0) {
        p += put;
        n -= static_cast<std::size_t>(put);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return rt::Fail(Errno("writing to server"));
      if (auto st = WaitReady(ctx, socket_.Get(), POLLOUT, io_timeout_); !st) {
        return rt::Fail(rt::Error::Wrap(st.error(), "writing to server"));
      }
    }
    return {};
  }

 private:
  SocketHandle socket_;
  std::chrono::milliseconds io_timeout_;
};

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

}  // namespace

// The target's own fd is closed first; the source is left at -1 so its destructor closes nothing.
SocketHandle& SocketHandle::operator=(SocketHandle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

SocketHandle::~SocketHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// The dial timeout applies to the whole call, resolution and every address attempt included, and
// the guard cancels the derived context on return.
rt::Result<SocketHandle> DialTcp(const rt::Context& parent, const DialOptions& o) {
  auto [ctx, cancel] = rt::WithTimeout(parent, o.dial_timeout);
  rt::CancelGuard guard(cancel);
  // IPv6 literals are bracketed, so host "::1" with port 9000 reads "[::1]:9000" in messages.
  const std::string where = (o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host) + ":" +
                            std::to_string(o.port);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as a decimal string, so no service-name lookup is needed.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  const std::string port = std::to_string(o.port);
  if (const int rc = ::getaddrinfo(o.host.c_str(), port.c_str(), &hints, &raw); rc != 0) {
    return rt::Fail("dial " + where + ": resolving host: " + ::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);

  // Holds the most recent per-address failure, and "no address" only if the list has no entries.
  rt::Error last = rt::Error::New("no address");
  for (addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    // The socket is non-blocking from creation, so connect returns EINPROGRESS and the wait below
    // stays under the context.
    SocketHandle s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (s.Get() < 0) {
      last = rt::Error::New(Errno("socket"));
      continue;
    }
    const int one = 1;
    ::setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(s.Get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last = rt::Error::New(Errno("connect"));
        continue;
      }
      // A zero op timeout leaves only the dial context's deadline in force. A wait failure ends
      // the whole dial; the remaining addresses are not tried.
      if (auto st = WaitReady(ctx, s.Get(), POLLOUT, std::chrono::milliseconds(0)); !st) {
        // The dial timeout shows up as our own deadline; the caller's end as its own error.
        if (parent.Done()) return rt::Fail(rt::Error::Wrap(parent.Err(), "dial " + where));
        return rt::Fail("dial " + where + ": connect timeout after " +
                        std::to_string(o.dial_timeout.count()) + "ms");
      }
      // SO_ERROR holds the outcome of the background connect once the socket turns writable.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        last = rt::Error::New(std::string("connect: ") + std::strerror(err));
        continue;
      }
    }
    // The socket stays non-blocking, which TcpStream's EAGAIN handling depends on.
    return s;
  }
  return rt::Fail(rt::Error::Wrap(last, "dial " + where));
}

std::unique_ptr<Stream> MakeTcpStream(SocketHandle socket, std::chrono::milliseconds io_timeout) {
  return std::make_unique<TcpStream>(std::move(socket), io_timeout);
}

// TLS, when requested, starts only after DialTcp succeeds, with the same caller context.
rt::Result<std::unique_ptr<Stream>> Dial(const rt::Context& ctx, const DialOptions& options) {
  auto socket = DialTcp(ctx, options);
  if (!socket) return rt::Fail(socket.error());
  if (!options.tls) return MakeTcpStream(std::move(*socket), options.io_timeout);
  return MakeTlsStream(ctx, std::move(*socket), options);
}

}  // namespace clickhouse_client::net
