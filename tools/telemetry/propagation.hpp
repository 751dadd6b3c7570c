#pragma once
// W3C Trace Context ("traceparent", "tracestate") and W3C Baggage ("baggage") carried in
// HTTP headers, in this order: what incoming requests continue and outgoing calls pass on.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/runtime/context.hpp"
#include "tools/telemetry/span.hpp"

namespace telemetry {

// First value of a header (empty when absent), and a header writer.
using HeaderGetter = std::function<std::string_view(std::string_view name)>;
using HeaderSetter = std::function<void(std::string_view name, std::string value)>;

// A valid "traceparent" value as a remote span context; nullopt for anything the W3C
// format rejects (wrong lengths, upper-case hex, all-zero ids, version ff, ...).
std::optional<SpanContext> ParseTraceparent(std::string_view value);
std::string FormatTraceparent(const SpanContext& sc);
// A "tracestate" value normalised (empty members dropped); nullopt when invalid.
std::optional<std::string> ParseTracestate(std::string_view value);

// Puts what the headers carry into the context: a valid trace context as the remote parent
// of the next span (an invalid one leaves the context's own span in charge) and the baggage.
rt::Context Extract(const rt::Context& ctx, const HeaderGetter& get);
// Writes the context's trace context and baggage into outgoing headers.
void Inject(const rt::Context& ctx, const HeaderSetter& set);

}  // namespace telemetry
