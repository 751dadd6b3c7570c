/*
 * Builds the trace exemplar two ways: as a label list, and as ready text that writes each trace-id
 * byte as two lowercase hex digits, so byte 0xa5 gives "a5".
 */
#include "tools/middleware/metrics/trace_exemplar.hpp"

#include "tools/telemetry/span.hpp"

namespace middleware::metrics {

prometheus::Labels TraceIdExemplar(const rt::Context& ctx) { return {{"traceID", telemetry::TraceIdOf(ctx)}}; }

std::string TraceIdExemplarText(const rt::Context& ctx) {
  static constexpr char kDigits[] = "0123456789abcdef";
  constexpr std::string_view kOpen = "traceID=\"";
  std::string out;
  // Room for the prefix, 32 hex digits and the closing quote.
  out.reserve(kOpen.size() + 33);
  out += kOpen;
  const auto span = telemetry::SpanFromContext(ctx);
  if (span) {
    for (const std::uint8_t b : span->Context().trace_id) {
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  } else {
    out.append(32, '0');
  }
  out += '"';
  return out;
}

}  // namespace middleware::metrics
