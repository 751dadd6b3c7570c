#pragma once
// The number of log lines the broker output dropped from its full queue while the broker could
// not be reached, counted for the whole process (the output itself is built anew at every broker
// initialisation) and shown as the Prometheus counter log_broker_dropped_lines_total, which the
// platform's alerting watches under that name.
#include <cstdint>
#include <memory>

#include "tools/logging/hooks/rabbitmq_hook.hpp"
#include "tools/prometheus/counter.hpp"

namespace logs_producer {

inline constexpr char kDroppedLinesMetric[] = "log_broker_dropped_lines_total";

class DroppedLines {
 public:
  // The counter's one series exists from the start, at 0.
  DroppedLines();
  std::shared_ptr<const prometheus::Collector> Collector() const { return family_; }
  double Value() const { return series_.Value(); }
  // `base` with the drop counter of the broker output counting into this.
  logging::ShippingQueueOptions CountingInto(logging::ShippingQueueOptions base = {});

 private:
  std::shared_ptr<prometheus::CounterVec> family_;
  prometheus::Counter& series_;
};

}  // namespace logs_producer
