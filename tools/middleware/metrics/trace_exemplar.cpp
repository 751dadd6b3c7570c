#include "tools/middleware/metrics/trace_exemplar.hpp"

#include "tools/telemetry/span.hpp"

namespace middleware::metrics {

prometheus::Labels TraceIdExemplar(const rt::Context& ctx) { return {{"traceID", telemetry::TraceIdOf(ctx)}}; }

}  // namespace middleware::metrics
