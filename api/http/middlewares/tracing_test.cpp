/*
 * Tests the tracing middleware on a real server whose base context carries a Run span; a handler
 * placed after it records what the chain saw, and each case checks trace continuation, span
 * naming, baggage, the route attribute and status.
 */
#include "api/http/middlewares/tracing.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "tools/telemetry/baggage.hpp"
#include "tools/telemetry/span.hpp"
#include "tools/web/engine.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http::middlewares {
namespace {

// What the recording handler last saw; the span is kept so its state can be checked after the
// request ends.
struct Seen {
  std::string span_name, trace_id, user, route_attr;
  telemetry::SpanKind kind = telemetry::SpanKind::Internal;
  std::shared_ptr<telemetry::Span> span;
};

TEST(TracingMiddleware, ContinuesTheCallersTraceOrTheRunSpanWithOneServerSpanPerRequest) {
  // The server is given this context as its base, so requests without a valid traceparent continue
  // Run's trace.
  auto [base, run] = telemetry::StartSpan(rt::Context::Background(), "Run");
  const std::string run_trace = run->Context().TraceIdHex();

  std::mutex mu;
  Seen seen;
  web::Engine engine;
  // The server's thread writes seen while the test reads it, hence the mutex on both sides.
  engine.Use(Tracing("database-clickhouse"), [&](web::Ctx& c) {
    auto span = telemetry::SpanFromContext(c.Context());
    {
      std::lock_guard lk(mu);
      seen = {span->Name(),
              telemetry::TraceIdOf(c.Context()),
              telemetry::BaggageFromContext(c.Context()).Get("userId").value_or(""),
              span->Attributes()["http.route"],
              span->Kind(),
              span};
    }
    c.Next();
  });
  // The 500 answer is what gives this route's span the Error status.
  engine.POST("/api/v1/archive/:id/download", [](web::Ctx& c) { c.String(500, "boom"); });
  engine.GET("/api/v1/info", [](web::Ctx& c) { c.String(200, "ok"); });
  web::testing::RunningServer server(
      {}, [&](web::Ctx& c) { engine.Serve(c); }, base);

  struct Case {
    std::string name, method, target, headers;
    std::string span_name, trace_id, user = {};
    telemetry::SpanStatus status = telemetry::SpanStatus::Unset;
  };
  // The PUT case hits a path that only has a GET route; the middleware still runs and names the
  // span after the method.
  const Case cases[] = {
      {.name = "W3C example continues the trace",
       .method = "GET",
       .target = "/api/v1/info",
       .headers = "traceparent: 00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01\r\n",
       .span_name = "/api/v1/info",
       .trace_id = "4bf92f3577b34da6a3ce929d0e0e4736"},
      {.name = "no header: the span of the base context",
       .method = "GET",
       .target = "/api/v1/info",
       .headers = "",
       .span_name = "/api/v1/info",
       .trace_id = run_trace},
      {.name = "invalid header ignored",
       .method = "GET",
       .target = "/api/v1/info",
       .headers = "traceparent: 00-nothex-00f067aa0ba902b7-01\r\n",
       .span_name = "/api/v1/info",
       .trace_id = run_trace},
      {.name = "baggage kept",
       .method = "GET",
       .target = "/api/v1/info",
       .headers = "baggage: userId=alice\r\n",
       .span_name = "/api/v1/info",
       .trace_id = run_trace,
       .user = "alice"},
      {.name = "span named after the pattern, error status for 5xx",
       .method = "POST",
       .target = "/api/v1/archive/9/download",
       .headers = "",
       .span_name = "/api/v1/archive/:id/download",
       .trace_id = run_trace,
       .status = telemetry::SpanStatus::Error},
      {.name = "unmatched route",
       .method = "PUT",
       .target = "/api/v1/info",
       .headers = "",
       .span_name = "HTTP PUT route not found",
       .trace_id = run_trace},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto r = web::testing::Request(server.Port(), tc.method, tc.target, {}, tc.headers);
    ASSERT_TRUE(r);
    std::lock_guard lk(mu);
    EXPECT_EQ(seen.span_name, tc.span_name);
    EXPECT_EQ(seen.trace_id, tc.trace_id);
    EXPECT_EQ(seen.user, tc.user);
    EXPECT_EQ(seen.kind, telemetry::SpanKind::Server);
    // http.route is set only for matched routes, whose span names are the patterns starting with
    // "/".
    EXPECT_EQ(seen.route_attr, tc.span_name.starts_with("/") ? tc.span_name : "");
    ASSERT_TRUE(seen.span);
    // The span must have ended by the time the client holds the answer.
    EXPECT_TRUE(seen.span->Ended());
    EXPECT_EQ(seen.span->Status(), tc.status);
    EXPECT_EQ(seen.span->Attributes()["http.status_code"], std::to_string(r->status));
    // Each request gets its own span, distinct from Run even when it continues Run's trace.
    EXPECT_NE(seen.span->Context().SpanIdHex(), run->Context().SpanIdHex());
  }
}

}  // namespace
}  // namespace api::http::middlewares
