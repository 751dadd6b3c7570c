#include "tests/support/scripted_peer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/loopback_socket.hpp"

namespace testsupport {

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> steps, std::chrono::milliseconds step_limit)
    : steps_(std::move(steps)), step_limit_(step_limit) {
  const LoopbackListener listener = ListenOnLoopback(4);
  if (listener.fd < 0) return;
  listen_fd_ = listener.fd;
  port_ = listener.port;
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
  if (!WaitReadableUntil(listen_fd_, std::chrono::steady_clock::now() + step_limit_)) return;
  const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  char buf[4096];
  bool open = true;
  for (const PeerStep& step : steps_) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + step_limit_;
    while (open && got.size() < step.expect) {
      if (!WaitReadableUntil(client, deadline)) {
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
  while (open && WaitReadableUntil(client, deadline)) {
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    rest.append(buf, static_cast<std::size_t>(n));
  }
  received_.push_back(std::move(rest));
  ::close(client);
}

}  // namespace testsupport
