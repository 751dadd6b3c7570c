#include "cmd/components.hpp"

#include "api/http/router.hpp"
#include "config/config.hpp"
#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/rest-service/rest_service.hpp"

namespace cmd {

std::shared_ptr<api::http::HttpServer> Components::HttpServer() {
  std::lock_guard lock(mu_);
  if (!http_server_) http_server_ = std::make_shared<api::http::HttpServer>(cfg_, Router());
  return http_server_;
}

std::shared_ptr<web::Engine> Components::Router() {
  std::lock_guard lock(mu_);
  if (!router_) {
    api::http::Deps deps;
    deps.health_check = HealthCheck();
    deps.plugin_api = PluginApi();
    router_ = api::http::NewRouter(deps, cfg_);
  }
  return router_;
}

std::shared_ptr<api::http::health_check::Handler> Components::HealthCheck() {
  std::lock_guard lock(mu_);
  if (!health_check_) health_check_ = std::make_shared<api::http::health_check::Handler>();
  return health_check_;
}

std::shared_ptr<api::http::plugin_api::Handler> Components::PluginApi() {
  std::lock_guard lock(mu_);
  if (!plugin_api_) {
    // Components log through the process-wide logger as it is at the time of the call, so
    // their records follow its re-initialisation.
    auto logger = logging::SystemRef();
    auto service = std::make_shared<database_clickhouse::plugin_service::PluginService>(logger);
    auto use_case = std::make_shared<database_clickhouse::plugin_use_case::UseCase>(service, logger, config::VersionOrFallback());
    auto rest = std::make_shared<rest_service::RestService>(logger);
    plugin_api_ = api::http::plugin_api::NewHandler(rest, use_case, logger);
  }
  return plugin_api_;
}

}  // namespace cmd
