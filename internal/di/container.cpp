#include "internal/di/container.hpp"

#include "api/http/router.hpp"

namespace di {

std::shared_ptr<api::http::HttpServer> Container::HttpServer() {
  std::lock_guard lock(mu_);
  if (!http_server_) http_server_ = std::make_shared<api::http::HttpServer>(cfg_, Router());
  return http_server_;
}

std::shared_ptr<web::Engine> Container::Router() {
  std::lock_guard lock(mu_);
  if (!router_) {
    api::http::Deps deps;
    deps.health_check = HealthCheck();
    router_ = api::http::NewRouter(deps, cfg_);
  }
  return router_;
}

std::shared_ptr<api::http::health_check::Handler> Container::HealthCheck() {
  std::lock_guard lock(mu_);
  if (!health_check_) health_check_ = std::make_shared<api::http::health_check::Handler>();
  return health_check_;
}

}  // namespace di
