#pragma once
// The composition root: the components of `run`, each built on first demand, at most once, and
// shared. Only cmd/ knows the whole graph; every other module gets its dependencies passed in.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/amqp/router.hpp"
#include "api/http/export-api/handler.hpp"
#include "api/http/health-check/handler.hpp"
#include "api/http/metrics/handler.hpp"
#include "api/http/plugin-api/handler.hpp"
#include "api/http/server.hpp"
#include "config/config.hpp"
#include "internal/plugin-use-case/capabilities.hpp"
#include "tools/rabbitmq/connection.hpp"
#include "tools/rabbitmq/server.hpp"
#include "tools/remote/discovery-client/client.hpp"
#include "tools/remote/discovery-service/service.hpp"
#include "tools/remote/http-client/client.hpp"
#include "tools/remote/logs-producer/dropped_lines.hpp"
#include "tools/remote/logs-producer/logs_publisher.hpp"
#include "tools/remote/storage-client/client.hpp"
#include "tools/rest-service/rest_service.hpp"
#include "tools/runtime/task_pool.hpp"
#include "tools/web/engine.hpp"

namespace cmd {

class Components {
 public:
  // `cfg` outlives the container and every component; of it only DiscoveryID changes, when
  // the registration succeeds. `module_names` are the platform's connector modules (rows of
  // the version table), whose successful heartbeats the outgoing-call log leaves out.
  explicit Components(config::Config& cfg, std::vector<std::string> module_names = {})
      : cfg_(cfg), module_names_(std::move(module_names)) {}
  // Takes the broker output off the system logger before the broker connection goes.
  ~Components();
  Components(const Components&) = delete;
  Components& operator=(const Components&) = delete;

  config::Config& Config() { return cfg_; }

  std::shared_ptr<api::http::HttpServer> HttpServer();
  std::shared_ptr<web::Engine> Router();
  std::shared_ptr<api::http::health_check::Handler> HealthCheck();
  std::shared_ptr<api::http::metrics::Handler> ProcessMetrics();
  std::shared_ptr<api::http::plugin_api::Handler> PluginApi();
  std::shared_ptr<api::http::export_api::Handler> ExportApi();
  std::shared_ptr<remote::http_client::HTTPClientService> HttpClientService();
  std::shared_ptr<remote::discovery_client::Interface> DiscoveryClient();
  std::shared_ptr<remote::storage_client::Interface> StorageClient();
  std::shared_ptr<remote::discovery_service::Interface> RegistrationService();
  // The broker connection: dialled at the first demand, which comes after registration. A dial
  // that fails leaves it unbuilt.
  rt::Result<std::shared_ptr<rabbitmq::Connection>> Rabbit(const rt::Context& ctx);
  // Declared for the consumer side and for other publishers of logs; run asks for neither.
  std::shared_ptr<rabbitmq::Router> AmqpRouter();
  rt::Result<std::shared_ptr<rabbitmq::Server>> AmqpServer(const rt::Context& ctx);
  rt::Result<std::shared_ptr<logs_producer::LogsPublisher>> LogsPublisher(const rt::Context& ctx);
  // The count of log lines the broker output dropped, shown on /metrics_v2 from the start and
  // counted into by every broker output of the run.
  std::shared_ptr<logs_producer::DroppedLines> ShippingDropped();

 private:
  config::Config& cfg_;
  const std::vector<std::string> module_names_;
  // Recursive: building a component asks for its dependencies under the same lock.
  std::recursive_mutex mu_;
  std::shared_ptr<api::http::HttpServer> http_server_;
  std::shared_ptr<web::Engine> router_;
  // The ClickHouse use case and the REST service, shared by the plugin and export routes.
  std::shared_ptr<plugin_use_case::Interface> UseCase();
  std::shared_ptr<rest_service::RestService> RestService();
  // The threads that the tasks of requests (a get-rows' page and count, a load's reader and
  // its block decoder) run on.
  std::shared_ptr<rt::TaskPool> Tasks();

  std::shared_ptr<api::http::health_check::Handler> health_check_;
  std::shared_ptr<api::http::metrics::Handler> process_metrics_;
  std::shared_ptr<api::http::plugin_api::Handler> plugin_api_;
  std::shared_ptr<api::http::export_api::Handler> export_api_;
  std::shared_ptr<plugin_use_case::Interface> use_case_;
  std::shared_ptr<rt::TaskPool> tasks_;
  std::shared_ptr<rest_service::RestService> rest_service_;
  std::shared_ptr<remote::http_client::HTTPClientService> http_client_;
  std::shared_ptr<remote::discovery_client::Interface> discovery_client_;
  std::shared_ptr<remote::storage_client::Interface> storage_client_;
  std::shared_ptr<remote::discovery_service::Interface> registration_;
  std::shared_ptr<rabbitmq::Connection> rabbit_;
  std::shared_ptr<rabbitmq::Router> amqp_router_;
  std::shared_ptr<rabbitmq::Server> amqp_server_;
  std::shared_ptr<logs_producer::LogsPublisher> logs_publisher_;
  std::shared_ptr<logs_producer::DroppedLines> shipping_dropped_;
};

}  // namespace cmd
