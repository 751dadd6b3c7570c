// Requests per second of GET /api/health-check through the connector's full router and server,
// each client thread on its own keep-alive connection over loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "api/http/router.hpp"
#include "config/config.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace {

struct Service {
  config::Config cfg;
  std::unique_ptr<web::testing::RunningServer> server;
  Service() {
    config::ApplyDefaults(cfg);
    auto router = api::http::NewRouter(
        {.health_check = std::make_shared<api::http::health_check::Handler>([] { return std::string("2.9.3"); }),
         .request_logger = logging::NoopLogger(),
         .recovery_logger = logging::NoopLogger()},
        cfg);
    server = std::make_unique<web::testing::RunningServer>(web::ServerOptions{.max_connections = 4096},
                                                           [router](web::Ctx& c) { router->Serve(c); });
  }
};

Service& TheService() {
  static Service s;
  return s;
}

// A minimal keep-alive client: one request out, read until the whole answer (Content-Length) is in.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Client() { ::close(fd_); }
  bool Ok() const { return ok_; }

  bool RoundTrip() {
    static constexpr std::string_view kRequest = "GET /api/health-check HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (::send(fd_, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size()))
      return false;
    buf_.clear();
    for (;;) {
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
      auto head_end = buf_.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      auto cl = buf_.find("Content-Length: ");
      if (cl == std::string::npos || cl > head_end) return false;
      std::size_t length = std::strtoul(buf_.c_str() + cl + 16, nullptr, 10);
      if (buf_.size() >= head_end + 4 + length) return buf_.compare(9, 3, "200") == 0;
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string buf_;
};

void BM_HealthCheckKeepAlive(benchmark::State& state) {
  Client client(TheService().server->Port());
  if (!client.Ok()) {
    state.SkipWithError("connect failed");
    return;
  }
  for (auto _ : state) {
    if (!client.RoundTrip()) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HealthCheckKeepAlive)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
