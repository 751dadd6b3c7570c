#include "api/http/router.hpp"

#include "api/http/middlewares/tracing.hpp"
#include "api/http/swagger/handler.hpp"
#include "config/endpoint.hpp"
#include "tools/logging/shipping_marker.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/middleware/recovery.hpp"
#include "tools/middleware/request_logger.hpp"

namespace api::http {
namespace {

middleware::ReportWriter RecoveryReports(std::shared_ptr<logging::CtxLogger> logger) {
  return [logger = std::move(logger)](std::string_view text) {
    // Reports stay local: they carry request headers and stack traces, not meant for the broker.
    const rt::Context ctx = logging::WithLogsDisabled(rt::Context::Background());
    while (!text.empty()) {
      auto nl = text.find('\n');
      logger->LogWithCtx(ctx, logging::Level::Info, std::string(text.substr(0, nl)));
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
  };
}

}  // namespace

std::shared_ptr<web::Engine> NewRouter(const Deps& deps, const config::Config& cfg) {
  auto router = std::make_shared<web::Engine>();

  router->Use(middlewares::Tracing(std::string(config::kServiceName)));
  middleware::LoggerConfig log_config;
  log_config.Logger = deps.request_logger ? deps.request_logger : logging::SystemRef();
  log_config.Formatter = middleware::formatter;
  log_config.SkipPaths = middleware::DefaultSkipPaths();
  log_config.WithResponse = cfg.Log.WithResponse;
  router->Use(middleware::LogMiddleware(std::move(log_config)));
  router->Use(middleware::CustomRecoveryWithWriter(
      RecoveryReports(deps.recovery_logger ? deps.recovery_logger : logging::System())));

  if (deps.health_check) {
    router->GET("/api/health-check", [h = deps.health_check](web::Ctx& c) { h->Check(c); });
  }
  if (deps.plugin_api) plugin_api::Register(*router, deps.plugin_api);
  router->GET("/api/module/v1/config", [&cfg](web::Ctx& c) { c.JSON(200, config::EndpointJson(cfg)); });
  router->GET("/swagger/*any", swagger::Serve);
  return router;
}

}  // namespace api::http
