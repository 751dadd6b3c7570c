#include "tools/remote/logs-producer/dropped_lines.hpp"

namespace logs_producer {
namespace {

std::shared_ptr<prometheus::CounterVec> NewFamily() {
  return std::make_shared<prometheus::CounterVec>(prometheus::Desc{
      .name = kDroppedLinesMetric,
      .help = "Log lines not shipped to the broker: its output queue was full while the broker could not be "
              "reached. The log file and standard output hold them.",
      .label_names = {}});
}

}  // namespace

DroppedLines::DroppedLines() : family_(NewFamily()), series_(family_->WithLabelValues({})) {}

logging::ShippingQueueOptions DroppedLines::CountingInto(logging::ShippingQueueOptions base) {
  // The family keeps the series alive; the output may outlive whoever built the options.
  base.on_dropped = [family = family_, series = &series_](std::uint64_t lines) {
    (void)family;
    series->Add(static_cast<double>(lines));
  };
  return base;
}

}  // namespace logs_producer
