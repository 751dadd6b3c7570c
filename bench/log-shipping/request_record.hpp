#pragma once
// The line both log-shipping benchmarks ship: a request line as the request logger writes it,
// with the service's fields, so that their figures are for the same bytes.
#include <chrono>
#include <string>

#include "tools/logging/record.hpp"

namespace bench_log_shipping {

inline logging::Record RequestRecord(long i) {
  logging::Record r;
  r.time = std::chrono::system_clock::now();
  r.level = logging::Level::Info;
  r.message = "incoming request | StatusCode=200 | Method=POST | Path=/api/v1/get-rows | Duration=" +
              std::to_string(10 + i % 90) + "." + std::to_string(i % 1000) + "ms";
  r.fields = {{"instanceID", "42"}, {"serviceName", "database-clickhouse"}, {"serviceVersion", "2.9.3"}};
  return r;
}

}  // namespace bench_log_shipping
