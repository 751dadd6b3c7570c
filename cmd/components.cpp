#include "cmd/components.hpp"

#include <algorithm>
#include <thread>

#include "api/http/router.hpp"
#include "config/config.hpp"
#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "internal/remote/clients.hpp"
#include "internal/remote/rabbit.hpp"
#include "internal/services/metrics-service/service.hpp"
#include "tools/logging/hooks/rabbitmq_hook.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/rest-service/rest_service.hpp"

namespace cmd {

Components::~Components() {
  if (!rabbit_) return;
  // The broker output holds the log publisher and with it the connection: it goes first (its
  // queue gets a moment to empty), and the logger keeps writing to the file and standard output.
  std::shared_ptr<logging::LoggerCore> core = logging::SharedCore();
  std::vector<logging::OutputPtr> outputs = core->Outputs();
  std::erase_if(outputs, [](const logging::OutputPtr& o) { return dynamic_cast<logging::RabbitmqHook*>(o.get()); });
  core->ReplaceOutputs(std::move(outputs));
}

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
    deps.process_metrics = ProcessMetrics();
    deps.plugin_api = PluginApi();
    deps.export_api = ExportApi();
    deps.metric_collectors = {ShippingDropped()->Collector()};
    router_ = api::http::NewRouter(deps, cfg_);
  }
  return router_;
}

std::shared_ptr<api::http::health_check::Handler> Components::HealthCheck() {
  std::lock_guard lock(mu_);
  if (!health_check_) health_check_ = std::make_shared<api::http::health_check::Handler>();
  return health_check_;
}

std::shared_ptr<api::http::metrics::Handler> Components::ProcessMetrics() {
  std::lock_guard lock(mu_);
  if (!process_metrics_) {
    process_metrics_ = api::http::metrics::NewHandler(metrics_service::NewService(logging::SystemRef()), RestService());
  }
  return process_metrics_;
}

std::shared_ptr<api::http::plugin_api::Handler> Components::PluginApi() {
  std::lock_guard lock(mu_);
  if (!plugin_api_) plugin_api_ = api::http::plugin_api::NewHandler(RestService(), UseCase(), logging::SystemRef());
  return plugin_api_;
}

std::shared_ptr<api::http::export_api::Handler> Components::ExportApi() {
  std::lock_guard lock(mu_);
  if (!export_api_) export_api_ = api::http::export_api::NewHandler(RestService(), UseCase(), logging::SystemRef());
  return export_api_;
}

std::shared_ptr<plugin_use_case::Interface> Components::UseCase() {
  std::lock_guard lock(mu_);
  if (!use_case_) {
    // The use case is declared with the storage client and the outgoing HTTP client; the
    // ClickHouse implementation keeps no file, so they are built but not handed in.
    StorageClient();
    // Components log through the process-wide logger as it is at the time of the call, so
    // their records follow its re-initialisation.
    auto logger = logging::SystemRef();
    auto service = std::make_shared<database_clickhouse::plugin_service::PluginService>(logger);
    use_case_ = std::make_shared<database_clickhouse::plugin_use_case::UseCase>(service, logger,
                                                                                config::VersionOrFallback(), Tasks());
  }
  return use_case_;
}

std::shared_ptr<rt::TaskPool> Components::Tasks() {
  std::lock_guard lock(mu_);
  if (!tasks_) {
    // Two threads per core: a load runs three tasks (its reader, its block decoder and the
    // helper that writes rows beside the reader), any other request at most two, so the kept
    // threads serve two thirds as many loads at once as the machine has cores. Past that a
    // task still starts at once, on a thread that ends with it; how many run is bounded by
    // http.max_running_requests.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    tasks_ = std::make_shared<rt::TaskPool>(2 * cores);
  }
  return tasks_;
}

std::shared_ptr<rest_service::RestService> Components::RestService() {
  std::lock_guard lock(mu_);
  if (!rest_service_) rest_service_ = std::make_shared<rest_service::RestService>(logging::SystemRef());
  return rest_service_;
}

std::shared_ptr<remote::http_client::HTTPClientService> Components::HttpClientService() {
  std::lock_guard lock(mu_);
  if (!http_client_) http_client_ = remote::NewHTTPClientService(cfg_, module_names_, logging::SystemRef());
  return http_client_;
}

std::shared_ptr<remote::discovery_client::Interface> Components::DiscoveryClient() {
  std::lock_guard lock(mu_);
  if (!discovery_client_)
    discovery_client_ = remote::NewDiscoveryClient(HttpClientService(), cfg_, logging::SystemRef());
  return discovery_client_;
}

std::shared_ptr<remote::storage_client::Interface> Components::StorageClient() {
  std::lock_guard lock(mu_);
  if (!storage_client_)
    storage_client_ = remote::NewStorageClient(HttpClientService(), DiscoveryClient(), logging::SystemRef());
  return storage_client_;
}

std::shared_ptr<remote::discovery_service::Interface> Components::RegistrationService() {
  std::lock_guard lock(mu_);
  if (!registration_) registration_ = remote::NewRegistrationService(DiscoveryClient(), logging::SystemRef());
  return registration_;
}

rt::Result<std::shared_ptr<rabbitmq::Connection>> Components::Rabbit(const rt::Context& ctx) {
  std::lock_guard lock(mu_);
  if (!rabbit_) {
    auto conn = remote::ProvideRabbit(ctx, cfg_, logging::SystemRef());
    if (!conn) return rt::Fail(conn.error());
    rabbit_ = *conn;
  }
  return rabbit_;
}

std::shared_ptr<rabbitmq::Router> Components::AmqpRouter() {
  std::lock_guard lock(mu_);
  if (!amqp_router_) amqp_router_ = api::amqp::NewRouter();
  return amqp_router_;
}

rt::Result<std::shared_ptr<rabbitmq::Server>> Components::AmqpServer(const rt::Context& ctx) {
  std::lock_guard lock(mu_);
  if (!amqp_server_) {
    auto conn = Rabbit(ctx);
    if (!conn) return rt::Fail(conn.error());
    amqp_server_ = api::amqp::NewServer(*conn, AmqpRouter(), logging::SystemRef());
  }
  return amqp_server_;
}

rt::Result<std::shared_ptr<logs_producer::LogsPublisher>> Components::LogsPublisher(const rt::Context& ctx) {
  std::lock_guard lock(mu_);
  if (!logs_publisher_) {
    auto conn = Rabbit(ctx);
    if (!conn) return rt::Fail(conn.error());
    auto publisher = remote::ProvideLogsPublisher(*conn);
    if (!publisher) return rt::Fail(publisher.error());
    logs_publisher_ = *publisher;
  }
  return logs_publisher_;
}

std::shared_ptr<logs_producer::DroppedLines> Components::ShippingDropped() {
  std::lock_guard lock(mu_);
  if (!shipping_dropped_) shipping_dropped_ = std::make_shared<logs_producer::DroppedLines>();
  return shipping_dropped_;
}

}  // namespace cmd
