#pragma once
#include <string>
// The exemplar that ties an observation to its trace.
#include "tools/prometheus/model.hpp"
#include "tools/runtime/context.hpp"

namespace middleware::metrics {

// traceID = the 32 hexadecimal digits of the context's trace; all zeros without a span.
prometheus::Labels TraceIdExemplar(const rt::Context& ctx);
// The same exemplar already rendered (traceID="..."), built without the intermediate label
// list: the request metrics take this path for every request.
std::string TraceIdExemplarText(const rt::Context& ctx);

}  // namespace middleware::metrics
