/*
 * Connects a TCP client socket. The host is resolved under a child context that carries the time
 * limit, then each returned address gets a non-blocking connect, a wait for writability and an
 * SO_ERROR check to learn the outcome. An address that fails to connect moves the dial on to the
 * next one, while a failed wait ends the whole dial. Every error is prefixed with "dial
 * host:port".
 */
#include "tools/net/dial.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "tools/net/resolve.hpp"
#include "tools/net/wait.hpp"

namespace net {
namespace {

rt::Error SystemError(const char* what, int err) {
  return rt::Error::New(std::string(what) + ": " + std::strerror(err));
}

}  // namespace

rt::Result<Socket> Dial(const rt::Context& parent, const std::string& host, std::uint16_t port,
                        std::chrono::milliseconds timeout) {
  const std::string where = "dial " + JoinHostPort(host, port);
  // One deadline covers the lookup and all connect attempts together: with a 2000ms timeout, a
  // lookup that takes 1500ms leaves 500ms for connecting.
  auto [ctx, cancel] = rt::WithTimeout(parent, timeout);
  rt::CancelGuard guard(cancel);
  // The time limit covers the name lookup too: a silent name server must not hold the caller.
  auto endpoints = Resolve(ctx, host, port, Purpose::kConnect);
  if (!endpoints) {
    // The caller's context is checked first, so a cancelled parent reports its own error even
    // though the child context has ended too.
    if (parent.Done()) return rt::Fail(rt::Error::Wrap(parent.Err(), where));
    if (ctx.Done())
      return rt::Fail(where + ": resolving host: timeout after " + std::to_string(timeout.count()) + "ms");
    return rt::Fail(where + ": resolving host: " + endpoints.error().Message());
  }
  // Stays "no address" only when the resolver returned an empty list; otherwise it ends up holding
  // the last address's failure.
  rt::Error last = rt::Error::New("no address");
  for (const Endpoint& e : *endpoints) {
    // Non-blocking, so connect returns at once and the wait below can obey the context.
    Socket s(::socket(e.family, e.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, e.protocol));
    if (!s.Valid()) {
      last = SystemError("socket", errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // An immediate success skips the wait and returns the socket straight away.
    if (::connect(s.Get(), e.Address(), e.length) != 0) {
      if (errno != EINPROGRESS) {
        last = SystemError("connect", errno);
        continue;
      }
      // Unlike a failed connect, a failed wait ends the dial instead of moving on to the next
      // address.
      if (auto st = Wait(ctx, s.Get(), POLLOUT); !st) {
        // The time limit shows up as our own deadline; the caller's end as its own error.
        if (parent.Done()) return rt::Fail(rt::Error::Wrap(parent.Err(), where));
        return rt::Fail(where + ": connect timeout after " + std::to_string(timeout.count()) + "ms");
      }
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        last = SystemError("connect", err);
        continue;
      }
    }
    return s;
  }
  return rt::Fail(rt::Error::Wrap(last, where));
}

}  // namespace net
