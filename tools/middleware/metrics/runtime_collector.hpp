#pragma once
// What this process's runtime can honestly report beside the standard process families: its
// threads, the HTTP server's open connections, and the build.
#include <memory>
#include <string>

#include "tools/prometheus/collector.hpp"

namespace middleware::metrics {

// process_threads, http_server_open_connections, and connector_build_info{version,compiler}
// with the value 1.
std::shared_ptr<const prometheus::Collector> NewRuntimeCollector(std::string version);

}  // namespace middleware::metrics
