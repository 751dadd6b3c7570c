#include "tests/support/silent_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace testsupport {
namespace {

// Waits for `fd` to become readable until `deadline` (looks once when it has passed).
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0) return true;
    if (left.count() <= 0) return false;
  }
}

}  // namespace

SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 64) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
}

SilentListener::~SilentListener() {
  if (client_ >= 0) ::close(client_);
  if (fd_ >= 0) ::close(fd_);
}

bool SilentListener::AcceptNext(std::chrono::milliseconds timeout) {
  if (!WaitReadable(fd_, std::chrono::steady_clock::now() + timeout)) return false;
  if (client_ >= 0) ::close(client_);
  client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  return client_ >= 0;
}

bool SilentListener::ClientClosedWithin(std::chrono::milliseconds timeout) {
  if (client_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (WaitReadable(client_, deadline)) {
    if (::recv(client_, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

}  // namespace testsupport
