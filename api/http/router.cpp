/*
 * Builds the web engine that serves the connector: a metrics factory is made only when
 * deps.http_metrics is set, then middleware is added in a fixed order and routes are registered
 * only for the handlers that were given. The configuration and swagger routes are always
 * registered. Recovery sits after request logging and the measuring middleware, so the 500 it
 * writes is what both of them record. Recovery reports are split into one info record per line.
 */
#include "api/http/router.hpp"

#include "api/http/middlewares/tracing.hpp"
#include "api/http/swagger/handler.hpp"
#include "config/endpoint.hpp"
#include "tools/logging/shipping_marker.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/middleware/metrics/factory.hpp"
#include "tools/middleware/metrics/trace_exemplar.hpp"
#include "tools/middleware/recovery.hpp"
#include "tools/middleware/request_logger.hpp"

namespace api::http {
namespace {

// Each newline-separated piece becomes its own record: "a\nb" gives "a" and "b", "a\n" gives only
// "a", "a\n\nb" gives an empty record in the middle, and an empty text gives none.
middleware::ReportWriter RecoveryReports(std::shared_ptr<logging::CtxLogger> logger) {
  return [logger = std::move(logger)](std::string_view text) {
    // Reports stay local: they carry request headers and stack traces, not meant for the broker.
    const rt::Context ctx = logging::WithLogsDisabled(rt::Context::Background());
    while (!text.empty()) {
      auto nl = text.find('\n');
      logger->LogWithCtx(ctx, logging::Level::Info, std::string(text.substr(0, nl)));
      // On the last piece substr(0, npos) has already taken the rest; without this break npos + 1
      // would wrap to 0 and the loop would never end.
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
  };
}

}  // namespace

std::shared_ptr<web::Engine> NewRouter(const Deps& deps, const config::Config& cfg) {
  std::shared_ptr<middleware::metrics::MetricsFactory> http_metrics;
  if (deps.http_metrics) {
    http_metrics =
        middleware::metrics::NewMetricsFactory({middleware::metrics::WithExemplar(middleware::metrics::TraceIdExemplar),
                                                middleware::metrics::WithServiceName(std::string(config::kServiceName)),
                                                middleware::metrics::WithBuildVersion(config::VersionOrFallback()),
                                                middleware::metrics::WithAdditionalCollectors(deps.metric_collectors)});
  }
  auto router = std::make_shared<web::Engine>();

  router->Use(middlewares::Tracing(std::string(config::kServiceName)));
  // Registered after tracing, so the exemplar hook can read the trace id that tracing put on the
  // request.
  if (http_metrics) {
    router->Use(http_metrics->RequestSize(), http_metrics->RequestDuration(), http_metrics->ResponseSize(),
                http_metrics->RequestsTotal());
  }
  middleware::LoggerConfig log_config;
  log_config.Logger = deps.request_logger ? deps.request_logger : logging::SystemRef();
  log_config.Formatter = middleware::formatter;
  log_config.SkipPaths = middleware::DefaultSkipPaths();
  log_config.WithResponse = cfg.Log.WithResponse;
  router->Use(middleware::LogMiddleware(std::move(log_config)));
  router->Use(middleware::CustomRecoveryWithWriter(
      RecoveryReports(deps.recovery_logger ? deps.recovery_logger : logging::System())));

  if (deps.health_check) {
    router->GET(std::string(kHealthCheckPath), [h = deps.health_check](web::Ctx& c) { h->Check(c); });
  }
  if (deps.process_metrics) {
    router->GET(std::string(kProcessMetricsPath), [h = deps.process_metrics](web::Ctx& c) { h->GetMetrics(c); });
  }
  if (deps.plugin_api) plugin_api::Register(*router, deps.plugin_api);
  if (deps.export_api) export_api::Register(*router, deps.export_api);
  // cfg is read at each request, not when the router is built, so changes made to it later show up
  // in the answer.
  router->GET("/api/module/v1/config", [&cfg](web::Ctx& c) { c.JSON(200, config::EndpointJson(cfg)); });
  if (http_metrics) router->GET(std::string(kMetricsPath), http_metrics->Metrics());
  router->GET("/swagger/*any", swagger::Serve);
  return router;
}

}  // namespace api::http
