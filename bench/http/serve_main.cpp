// Serves the connector's router (health check included, the full middleware chain) with the
// server settings of the default configuration on 127.0.0.1:<port>, until SIGINT or SIGTERM.
// The load comparison in compare.sh runs it as the server under test; metrics_overhead.sh runs
// it twice, once with --no-http-metrics (the chain without the four measuring middleware).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "api/http/router.hpp"
#include "api/http/server.hpp"
#include "config/config.hpp"
#include "tools/logging/ctx_logger.hpp"

int main(int argc, char** argv) {
  const bool http_metrics = !(argc == 3 && std::string_view(argv[2]) == "--no-http-metrics");
  if (argc != 2 && http_metrics) {
    std::fprintf(stderr, "usage: %s <port> [--no-http-metrics]\n", argv[0]);
    return 1;
  }
  // Signals are taken by one thread with sigwait, so they are blocked before any other starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  config::Config cfg;
  config::ApplyDefaults(cfg);
  cfg.Http.Host = "127.0.0.1";
  cfg.Http.Port = std::atoi(argv[1]);
  auto router = api::http::NewRouter(
      {.health_check = std::make_shared<api::http::health_check::Handler>([] { return std::string("2.9.3"); }),
       .request_logger = logging::NoopLogger(),
       .recovery_logger = logging::NoopLogger(),
       .http_metrics = http_metrics},
      cfg);
  api::http::HttpServer server(cfg, router, logging::NoopLogger());
  std::jthread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), std::chrono::seconds(5));
    rt::CancelGuard guard(cancel);
    (void)server.Shutdown(ctx);
  });
  auto st = server.Start(rt::Context::Background());
  if (!st && !st.error().Is(web::ServerClosed())) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    std::exit(1);
  }
  return 0;
}
