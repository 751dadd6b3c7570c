/*
 * Answers process CPU and memory from the metrics service as JSON, or passes the service's error
 * to the REST service to answer.
 */
#include "api/http/metrics/handler.hpp"

#include <stdexcept>

namespace api::http::metrics {

Handler::Handler(std::shared_ptr<metrics_service::Service> service, std::shared_ptr<rest_service::RestService> rest)
    : service_(std::move(service)), rest_(std::move(rest)) {
  if (!service_ || !rest_) throw std::invalid_argument("is nil!");
}

void Handler::GetMetrics(web::Ctx& c) {
  auto stats = service_->DoStats(c.Context());
  if (!stats) {
    rest_->ResponseError(c, stats.error());
    return;
  }
  // Abort stops the rest of the route's chain, so a later handler cannot write over this answer.
  c.Abort();
  c.JSON(200, json::Marshal(ResponseMetrics{.cpu = stats->cpu, .memory = stats->memory}));
}

std::shared_ptr<Handler> NewHandler(std::shared_ptr<metrics_service::Service> service,
                                    std::shared_ptr<rest_service::RestService> rest) {
  return std::make_shared<Handler>(std::move(service), std::move(rest));
}

}  // namespace api::http::metrics
