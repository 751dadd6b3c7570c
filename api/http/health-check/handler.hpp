#pragma once
// GET /api/health-check: answers 200 with the connector version while the process serves.
#include <functional>
#include <string>

#include "tools/web/ctx.hpp"

namespace api::http::health_check {

class Handler {
 public:
  // `version` yields the connector version; an empty one is shown as "1.0.0".
  explicit Handler(std::function<std::string()> version);
  Handler();  // the process-wide connector version

  void Check(web::Ctx& c) const;

 private:
  std::function<std::string()> version_;
};

}  // namespace api::http::health_check
