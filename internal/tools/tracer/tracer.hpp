#pragma once
// Tracing set-up, once at start-up for every command: the process resource (this connector's
// name and version over the SDK defaults and the environment). Propagation is fixed: W3C Trace
// Context, then W3C Baggage (tools/telemetry/propagation.hpp).
#include "tools/telemetry/resource.hpp"

namespace tracer {

// Installs the resource process-wide and returns it. Never fails: a conflict of schema URLs
// or malformed environment values are ignored.
telemetry::Resource InitTracer();

}  // namespace tracer
