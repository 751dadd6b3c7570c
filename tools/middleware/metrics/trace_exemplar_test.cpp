#include "tools/middleware/metrics/trace_exemplar.hpp"

#include <gtest/gtest.h>

#include "tools/telemetry/span.hpp"

namespace middleware::metrics {
namespace {

// The request metrics render the trace exemplar on a path of their own; it must give the
// text the generic rendering of the label list gives, with a span and without one.
TEST(TraceIdExemplarText, EqualsTheRenderedLabelList) {
  const rt::Context none = rt::Context::Background();
  auto [with_span, span] = telemetry::StartSpan(none, "request", telemetry::SpanKind::Server);
  for (const rt::Context& ctx : {none, with_span}) {
    const auto generic = prometheus::RenderExemplarLabels(TraceIdExemplar(ctx));
    ASSERT_TRUE(generic.has_value());
    EXPECT_EQ(TraceIdExemplarText(ctx), *generic);
  }
  EXPECT_EQ(TraceIdExemplarText(with_span), "traceID=\"" + span->Context().TraceIdHex() + "\"");
  EXPECT_EQ(TraceIdExemplarText(none), "traceID=\"" + std::string(32, '0') + "\"");
}

}  // namespace
}  // namespace middleware::metrics
