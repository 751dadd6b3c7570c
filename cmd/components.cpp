#include "cmd/components.hpp"

#include "api/http/router.hpp"
#include "config/config.hpp"
#include "internal/remote/clients.hpp"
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
    // The use case is declared with the storage client and the outgoing HTTP client; the
    // ClickHouse implementation keeps no file, so they are built but not handed in.
    StorageClient();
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

std::shared_ptr<remote::http_client::HTTPClientService> Components::HttpClientService() {
  std::lock_guard lock(mu_);
  if (!http_client_) http_client_ = remote::NewHTTPClientService(cfg_, module_names_, logging::SystemRef());
  return http_client_;
}

std::shared_ptr<remote::discovery_client::Interface> Components::DiscoveryClient() {
  std::lock_guard lock(mu_);
  if (!discovery_client_) discovery_client_ = remote::NewDiscoveryClient(HttpClientService(), cfg_, logging::SystemRef());
  return discovery_client_;
}

std::shared_ptr<remote::storage_client::Interface> Components::StorageClient() {
  std::lock_guard lock(mu_);
  if (!storage_client_) storage_client_ = remote::NewStorageClient(HttpClientService(), DiscoveryClient(), logging::SystemRef());
  return storage_client_;
}

std::shared_ptr<remote::discovery_service::Interface> Components::RegistrationService() {
  std::lock_guard lock(mu_);
  if (!registration_) registration_ = remote::NewRegistrationService(DiscoveryClient(), logging::SystemRef());
  return registration_;
}

}  // namespace cmd
