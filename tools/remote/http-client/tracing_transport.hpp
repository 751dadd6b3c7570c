#pragma once
// The tracing transport: every request becomes a client span, child of the span in the
// request's context, and carries the trace on in "traceparent", "tracestate" and "baggage".
#include <memory>

#include "tools/remote/http-client/round_tripper.hpp"

namespace remote::http_client {

std::shared_ptr<RoundTripper> NewTracingTransport(std::shared_ptr<RoundTripper> next);

}  // namespace remote::http_client
