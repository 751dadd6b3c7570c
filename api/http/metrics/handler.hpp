#pragma once
// GET /api/v1/metrics: this process's CPU and memory use, as the platform polls it.
#include <memory>

#include "internal/services/metrics-service/service.hpp"
#include "tools/json/record.hpp"
#include "tools/rest-service/rest_service.hpp"
#include "tools/web/ctx.hpp"

namespace api::http::metrics {

struct ResponseMetrics {
  double cpu = 0;
  double memory = 0;
  static constexpr std::string_view kJsonName = "ResponseMetrics";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("cpu", &ResponseMetrics::cpu), json::Field("memory", &ResponseMetrics::memory));
  }
};

class Handler {
 public:
  // Both are required: a missing one is a defect of the program, refused with "is nil!".
  Handler(std::shared_ptr<metrics_service::Service> service, std::shared_ptr<rest_service::RestService> rest);

  void GetMetrics(web::Ctx& c);

 private:
  std::shared_ptr<metrics_service::Service> service_;
  std::shared_ptr<rest_service::RestService> rest_;
};

// Throws std::invalid_argument("is nil!") when either is missing.
std::shared_ptr<Handler> NewHandler(std::shared_ptr<metrics_service::Service> service,
                                    std::shared_ptr<rest_service::RestService> rest);

}  // namespace api::http::metrics
