#pragma once
// The standard process_* families of this process, read from /proc at every scrape.
#include <memory>

#include "tools/prometheus/collector.hpp"

namespace prometheus {

// process_cpu_seconds_total, process_open_fds, process_max_fds, process_virtual_memory_bytes,
// process_virtual_memory_max_bytes, process_resident_memory_bytes, process_start_time_seconds.
// A failure to read them fails the scrape rather than showing made-up values.
std::shared_ptr<const Collector> NewProcessCollector();

}  // namespace prometheus
