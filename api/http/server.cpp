#include "api/http/server.hpp"

#include <algorithm>
#include <limits>

#include "api/http/error_texts.hpp"
#include "api/http/router.hpp"
#include "tools/json/record.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/server-errors/response_error.hpp"
#include "tools/server-errors/service_error.hpp"
#include "tools/telemetry/span.hpp"

namespace api::http {
namespace {

// Threads are what a running request holds; far more than this would not start anyway.
constexpr std::int64_t kMaxRunning = 1 << 16;

// A limit in seconds; 0 or less: none, and one beyond any wait is kept from overflowing.
std::chrono::milliseconds ClampedSeconds(std::int64_t seconds) {
  constexpr std::int64_t kMaxSeconds = std::int64_t{10} * 365 * 24 * 3600;
  if (seconds <= 0) return std::chrono::milliseconds(0);
  return std::chrono::seconds(std::min(seconds, kMaxSeconds));
}

web::OwnAnswer OwnAnswerFor(const rt::Error& err) {
  const auto answer = server_errors::AnswerFor(err, telemetry::TraceIdOf(rt::Context::Background()));
  return web::OwnAnswer{std::string(web::kContentTypeJSON), json::Marshal(answer.body)};
}

}  // namespace

web::ServerOptions ServerOptionsFrom(const config::Config& cfg) {
  web::ServerOptions o;
  o.host = cfg.Http.Host;
  o.port = static_cast<std::uint16_t>(cfg.Http.Port);
  if (cfg.Http.ReadTimeout > 0) o.read_timeout = std::chrono::seconds(cfg.Http.ReadTimeout);
  // Anything that does not fit (or is not positive) falls back to the 1 MiB standard limit.
  if (cfg.Http.MaxHeaderSize > 0 && cfg.Http.MaxHeaderSize < 4096) {
    o.max_header_bytes = static_cast<std::size_t>(cfg.Http.MaxHeaderSize) << 20;
  } else {
    o.max_header_bytes = std::size_t{1} << 20;
  }
  // Bodies are limited unless the limit is switched off with 0 (or less); a limit beyond any
  // memory is kept from overflowing.
  constexpr std::int64_t kMaxBodyMiB = std::int64_t{1} << 30;
  o.max_body_bytes =
      cfg.Http.MaxBodySize > 0 ? static_cast<std::size_t>(std::min(cfg.Http.MaxBodySize, kMaxBodyMiB)) << 20 : 0;
  // Refused before any middleware runs, so there is no trace to name: the id is all zeros.
  o.body_too_large = [limit = o.max_body_bytes] {
    return OwnAnswerFor(
        server_errors::PayloadTooLarge("request body is larger than " + std::to_string(limit) + " bytes"));
  };
  o.unavailable = [](std::string_view why) {
    return OwnAnswerFor(server_errors::ServiceUnavailable(std::string(why)));
  };
  o.body_stall_timeout = ClampedSeconds(cfg.Http.BodyStallTimeout);
  o.write_stall_timeout = ClampedSeconds(cfg.Http.WriteStallTimeout);
  o.max_body_memory =
      cfg.Http.MaxBodyMemory > 0 ? static_cast<std::size_t>(std::min(cfg.Http.MaxBodyMemory, kMaxBodyMiB)) << 20 : 0;
  if (cfg.Http.MaxRunningRequests > 0) {
    o.max_running_requests = static_cast<std::size_t>(std::min<std::int64_t>(cfg.Http.MaxRunningRequests, kMaxRunning));
  }
  // The health check and the metrics are answered however busy the data routes are.
  o.reserved_lane = [](std::string_view path) {
    return path == kHealthCheckPath || path == kProcessMetricsPath || path == kMetricsPath;
  };
  return o;
}

HttpServer::HttpServer(const config::Config& cfg, std::shared_ptr<const web::Engine> router,
                       std::shared_ptr<logging::CtxLogger> logger)
    : address_(cfg.Http.Host + ":" + std::to_string(cfg.Http.Port)),
      port_valid_(cfg.Http.Port <= std::numeric_limits<std::uint16_t>::max()),
      router_(std::move(router)),
      logger_(logger ? std::move(logger) : logging::SystemRef()),
      server_(ServerOptionsFrom(cfg), [r = router_.get()](web::Ctx& c) { r->Serve(c); }) {}

rt::Status HttpServer::Start(const rt::Context& base) {
  if (!port_valid_) {
    return rt::Fail(rt::Error::Wrap(rt::Error::New("listen tcp: address " + address_ + ": invalid port"),
                                    error_texts::kStartFailed));
  }
  if (auto st = server_.Listen(); !st) return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kStartFailed));
  logger_->InfofWithCtx(base, "HTTP server listening on %s", address_.c_str());
  auto st = server_.Serve(base);
  return rt::Fail(rt::Error::Wrap(st ? rt::Error::New("serving ended") : st.error(), error_texts::kStartFailed));
}

rt::Status HttpServer::Shutdown(const rt::Context& ctx) { return server_.Shutdown(ctx); }

std::unique_ptr<HttpServer> NewServer(const config::Config& cfg, std::shared_ptr<const web::Engine> router) {
  return std::make_unique<HttpServer>(cfg, std::move(router));
}

}  // namespace api::http
