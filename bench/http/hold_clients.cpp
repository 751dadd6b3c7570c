// Holds many client connections open against an HTTP server, as load that waits:
//   bench_http_hold <port> <count> idle   one request each, then silent keep-alive
//   bench_http_hold <port> <count> slow   a request head sent one byte per second per
//                                         connection, never finished (closed ones reopen)
// Prints "ready <count>" once all are open, then holds them until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stop{false};

int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One keep-alive request and its whole answer (Content-Length framed).
bool RoundTrip(int fd) {
  constexpr std::string_view kRequest = "GET /api/health-check HTTP/1.1\r\nHost: bench\r\n\r\n";
  if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size())) return false;
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    const auto head_end = got.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    const auto cl = got.find("Content-Length: ");
    if (cl == std::string::npos) return false;
    if (got.size() >= head_end + 4 + std::strtoul(got.c_str() + cl + 16, nullptr, 10)) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <port> <count> idle|slow\n", argv[0]);
    return 1;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const auto count = static_cast<std::size_t>(std::atol(argv[2]));
  const std::string_view mode = argv[3];
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  ::signal(SIGINT, [](int) { stop = true; });
  ::signal(SIGTERM, [](int) { stop = true; });
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<int> fds(count, -1);
  std::vector<std::size_t> progress(count, 0);
  for (std::size_t i = 0; i < count && !stop; ++i) {
    fds[i] = Connect(port);
    if (fds[i] < 0) {
      std::fprintf(stderr, "connect %zu: %s\n", i, std::strerror(errno));
      return 1;
    }
    if (mode == "idle" && !RoundTrip(fds[i])) {
      std::fprintf(stderr, "request %zu failed\n", i);
      return 1;
    }
  }
  std::printf("ready %zu\n", count);
  std::fflush(stdout);

  const std::string head = "GET /api/health-check HTTP/1.1\r\nHost: bench\r\nX-Slow: " + std::string(4096, 'a');
  while (!stop) {
    if (mode == "slow") {
      for (std::size_t i = 0; i < count; ++i) {
        const char byte = head[progress[i] % head.size()];
        if (::send(fds[i], &byte, 1, MSG_NOSIGNAL) == 1) {
          ++progress[i];
          continue;
        }
        ::close(fds[i]);  // closed by the server's limit: come back, as an attacker would
        fds[i] = Connect(port);
        progress[i] = 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  return 0;
}
