#include "tests/support/scripted_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace testsupport {
namespace {

// Waits for `fd` to become readable until `deadline`.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> steps, std::chrono::milliseconds step_limit)
    : steps_(std::move(steps)), step_limit_(step_limit) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_fd_, 4) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::vector<std::string> ScriptedPeer::Received() {
  if (thread_.joinable()) thread_.join();
  return received_;
}

void ScriptedPeer::Run() {
  if (!WaitReadable(listen_fd_, std::chrono::steady_clock::now() + step_limit_)) return;
  const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  char buf[4096];
  bool open = true;
  for (const PeerStep& step : steps_) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + step_limit_;
    while (open && got.size() < step.expect) {
      if (!WaitReadable(client, deadline)) {
        open = false;
        break;
      }
      const ssize_t n = ::recv(client, buf, std::min(sizeof buf, step.expect - got.size()), 0);
      if (n <= 0) {
        open = false;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    received_.push_back(std::move(got));
    if (!open || !SendAll(client, step.reply)) {
      open = false;
      break;
    }
  }
  // Whatever the client sends after the script, until it lets go of the socket.
  std::string rest;
  const auto deadline = std::chrono::steady_clock::now() + step_limit_;
  while (open && WaitReadable(client, deadline)) {
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    rest.append(buf, static_cast<std::size_t>(n));
  }
  received_.push_back(std::move(rest));
  ::close(client);
}

}  // namespace testsupport
