/*
 * Wraps a listening socket from ListenOnLoopback plus at most one accepted connection: AcceptNext
 * swaps in the next one, and ClientClosedWithin reads and discards its bytes until end of stream
 * or the deadline.
 */
#include "tests/support/silent_listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_socket.hpp"

namespace testsupport {

SilentListener::SilentListener() {
  const LoopbackListener listener = ListenOnLoopback(64);
  fd_ = listener.fd;
  port_ = listener.port;
}

SilentListener::~SilentListener() {
  if (client_ >= 0) ::close(client_);
  if (fd_ >= 0) ::close(fd_);
}

bool SilentListener::AcceptNext(std::chrono::milliseconds timeout) {
  if (!WaitReadableUntil(fd_, std::chrono::steady_clock::now() + timeout)) return false;
  if (client_ >= 0) ::close(client_);
  client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  return client_ >= 0;
}

bool SilentListener::ClientClosedWithin(std::chrono::milliseconds timeout) {
  if (client_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (WaitReadableUntil(client_, deadline)) {
    // Received data is thrown away and the loop goes on; 0 (an orderly close) or an error such as
    // a reset both count as closed.
    if (::recv(client_, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

}  // namespace testsupport
