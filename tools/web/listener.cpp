/*
 * Opens the server's listening TCP socket, reads back the port it got, formats peer addresses as
 * text, and raises the process's open-file soft limit. ListenTcp tries each resolved address in
 * turn and returns the first socket that both binds and listens.
 */
#include "tools/web/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "tools/net/resolve.hpp"

namespace web::detail {

rt::Result<net::Socket> ListenTcp(const std::string& host, std::uint16_t port) {
  const std::string where = "listen tcp " + host + ":" + std::to_string(port);
  std::string name = host;
  // Brackets are removed only around a non-empty name, so "[::1]" resolves as "::1" while "[]" is
  // passed on unchanged.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  auto endpoints = net::Resolve(name, port, net::Purpose::kListen);
  if (!endpoints) return rt::Fail(where + ": " + endpoints.error().Message());
  // If every address fails, this holds the error of the last attempt; it keeps its initial text
  // only when resolving returns no addresses at all.
  rt::Error last = rt::Error::New("listen tcp: no address");
  for (const net::Endpoint& e : *endpoints) {
    net::Socket s(::socket(e.family, e.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, e.protocol));
    if (!s.Valid()) {
      last = rt::Error::New(where + ": socket: " + std::strerror(errno));
      continue;
    }
    // SO_REUSEADDR lets a restarted server bind a port that still has connections in TIME_WAIT; a
    // failure to set it is not treated as an error.
    const int one = 1;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Both steps share one error, so a failing listen is also reported as "bind", with errno taken
    // right after the failing call.
    if (::bind(s.Get(), e.Address(), e.length) != 0 || ::listen(s.Get(), SOMAXCONN) != 0) {
      last = rt::Error::New(where + ": bind: " + std::strerror(errno));
      continue;
    }
    return s;
  }
  return rt::Fail(last);
}

std::uint16_t LocalPort(int fd) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  // A failure returns 0, which cannot be told apart from an unbound port 0.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port
                                        : reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
}

std::string PeerText(const sockaddr_storage& sa) {
  char host[INET6_ADDRSTRLEN] = {};
  if (sa.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&sa);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "[" + std::string(host).
    std::string out = "[";
    out += host;
    out += "]:" + std::to_string(ntohs(a->sin6_port));
    return out;
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&sa);
  ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
}

void RaiseOpenFileLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit lim{};
    // Nothing changes when getrlimit fails or the soft limit already equals the hard one; a
    // failing setrlimit is ignored.
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
  });
}

}  // namespace web::detail
