/*
 * Move assignment and destruction of the owning handle; both close any descriptor it holds.
 */
#include "tools/net/socket.hpp"

#include <unistd.h>

namespace net {

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace net
