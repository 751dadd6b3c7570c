#pragma once
// The exemplar that ties an observation to its trace.
#include "tools/prometheus/model.hpp"
#include "tools/runtime/context.hpp"

namespace middleware::metrics {

// traceID = the 32 hexadecimal digits of the context's trace; all zeros without a span.
prometheus::Labels TraceIdExemplar(const rt::Context& ctx);

}  // namespace middleware::metrics
