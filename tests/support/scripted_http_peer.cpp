#include "tests/support/scripted_http_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

#include "tools/ascii/ascii.hpp"

#include "tests/support/loopback_socket.hpp"

namespace testsupport {
namespace {

constexpr int kPollMs = 50;

// Waits until `fd` is readable; false once the peer is stopping.
bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
  while (!stopping.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) > 0) return true;
  }
  return false;
}

// The Content-Length of a request head, 0 when there is none.
std::size_t ContentLength(std::string_view head) {
  const std::string lower = ascii::ToLower(head);
  const std::size_t at = lower.find("\ncontent-length:");
  if (at == std::string::npos) return 0;
  std::size_t p = at + 16;
  while (p < lower.size() && lower[p] == ' ') ++p;
  std::size_t n = 0;
  std::from_chars(lower.data() + p, lower.data() + lower.size(), n);
  return n;
}

}  // namespace

ScriptedHttpPeer::ScriptedHttpPeer(Script script) : script_(std::move(script)) {
  const LoopbackListener listener = ListenOnLoopback(64);
  if (listener.fd < 0) return;
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedHttpPeer::~ScriptedHttpPeer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::vector<PeerRequest> ScriptedHttpPeer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void ScriptedHttpPeer::AcceptLoop() {
  while (WaitReadable(listen_fd_, stopping_)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void ScriptedHttpPeer::Serve(int fd) {
  std::string in;
  char buf[16384];
  auto read_more = [&] {
    if (!WaitReadable(fd, stopping_)) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  for (;;) {
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more()) {
        ::close(fd);
        return;
      }
    }
    PeerRequest req;
    const std::size_t line_end = in.find("\r\n");
    req.request_line = in.substr(0, line_end);
    req.head = in.substr(line_end + 2, head_end - line_end - 2);
    const std::size_t body_size = ContentLength("\n" + req.head);
    while (in.size() < head_end + 4 + body_size) {
      if (!read_more()) {
        ::close(fd);
        return;
      }
    }
    req.body = in.substr(head_end + 4, body_size);
    in.erase(0, head_end + 4 + body_size);
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    const PeerAnswer answer = script_(req);
    bool sent = true;
    for (const auto& piece : answer.pieces) {
      if (!(sent = SendAll(fd, piece))) break;
    }
    if (answer.close || !sent) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      return;
    }
  }
}

}  // namespace testsupport
