#pragma once
// The connector's route table on the web framework, with the middleware order every request
// passes through: tracing, HTTP metrics, request logging, recovery, then the route's handlers.
#include <memory>
#include <string_view>
#include <vector>

#include "api/http/export-api/handler.hpp"
#include "api/http/health-check/handler.hpp"
#include "api/http/metrics/handler.hpp"
#include "api/http/plugin-api/handler.hpp"
#include "config/config.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/prometheus/collector.hpp"
#include "tools/web/engine.hpp"

namespace api::http {

// Routes the server answers on a lane of their own, never behind the data routes.
inline constexpr std::string_view kHealthCheckPath = "/api/health-check";
inline constexpr std::string_view kProcessMetricsPath = "/api/v1/metrics";
inline constexpr std::string_view kMetricsPath = "/metrics_v2";

struct Deps {
  std::shared_ptr<health_check::Handler> health_check = nullptr;
  std::shared_ptr<metrics::Handler> process_metrics = nullptr;
  std::shared_ptr<plugin_api::Handler> plugin_api = nullptr;
  std::shared_ptr<export_api::Handler> export_api = nullptr;
  // Where request records go; the process-wide system logger (following re-initialisation,
  // so records reach the broker once log shipping is on) when empty.
  std::shared_ptr<logging::CtxLogger> request_logger = nullptr;
  // Where recovery reports go (info level, never shipped); the system logger as it is when
  // the router is built, when empty.
  std::shared_ptr<logging::CtxLogger> recovery_logger = nullptr;
  // The HTTP metrics middleware and GET /metrics_v2; turned off only to measure what the
  // measuring costs (bench/http).
  bool http_metrics = true;
  // Further families of /metrics_v2, from other parts of the service (log shipping).
  std::vector<std::shared_ptr<const prometheus::Collector>> metric_collectors = {};
};

// Routes whose handlers are not given (or not built yet) are not registered. `cfg` supplies
// log.with_response and the body of the configuration route; it must outlive the router.
std::shared_ptr<web::Engine> NewRouter(const Deps& deps, const config::Config& cfg);

}  // namespace api::http
