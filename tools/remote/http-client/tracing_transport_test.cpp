// The tracing transport: the peer sees the caller's trace, carried by a client span of its own.
#include "tools/remote/http-client/tracing_transport.hpp"

#include <gtest/gtest.h>

#include "tests/support/recording_server.hpp"
#include "tools/remote/http-client/client.hpp"
#include "tools/telemetry/baggage.hpp"
#include "tools/telemetry/propagation.hpp"
#include "tools/telemetry/span.hpp"

namespace remote::http_client {
namespace {

using testsupport::RecordingServer;

// The peer must see the caller's trace id, trace state and baggage, but with the client span the
// transport started as parent, not the caller's server span.
TEST(TracingTransport, ThePeerContinuesTheCallersTraceUnderAClientSpan) {
  RecordingServer server([](web::Ctx& c) { c.String(200, "ok"); });
  auto client = NewHTTPClientService({WithTraceInjection()})->GetClient();

  // A caller that continues a trace it was sent, with baggage and a trace state.
  auto remote = telemetry::ParseTraceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01");
  ASSERT_TRUE(remote);
  remote->trace_state = "vendor=1";
  rt::Context ctx = telemetry::ContextWithRemoteSpanContext(rt::Context::Background(), *remote);
  auto [span_ctx, caller] = telemetry::StartSpan(ctx, "/api/v1/get-columns", telemetry::SpanKind::Server);
  telemetry::Baggage baggage;
  baggage.Set("user", "42");
  span_ctx = telemetry::ContextWithBaggage(span_ctx, baggage);

  auto resp = client->Do({.ctx = span_ctx, .url = server.Url() + "/api/v1/discovery/file-storage"});
  ASSERT_TRUE(resp) << resp.error().Message();
  // The first request the server recorded, carrying the headers the tracing transport injected.
  const auto seen = server.Requests().at(0);
  auto sent = telemetry::ParseTraceparent(seen.headers.Get("traceparent"));
  ASSERT_TRUE(sent) << seen.headers.Get("traceparent");
  EXPECT_EQ(sent->TraceIdHex(), "4bf92f3577b34da6a3ce929d0e0e4736");
  // The parent the peer sees is the client span, not the caller's own span.
  EXPECT_NE(sent->SpanIdHex(), caller->Context().SpanIdHex());
  // The trace state and baggage set on the caller's context pass through unchanged.
  EXPECT_EQ(seen.headers.Get("tracestate"), "vendor=1");
  EXPECT_EQ(seen.headers.Get("baggage"), "user=42");
}

// With no span in the context, the client span roots a new, valid trace; since no baggage is set,
// no baggage header is sent.
TEST(TracingTransport, ACallerWithoutTraceStartsOne) {
  RecordingServer server([](web::Ctx& c) { c.String(200, "ok"); });
  auto client = NewHTTPClientService({WithTraceInjection()})->GetClient();
  auto resp = client->Do({.url = server.Url() + "/x"});
  ASSERT_TRUE(resp);
  auto sent = telemetry::ParseTraceparent(server.Requests().at(0).headers.Get("traceparent"));
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->IsValid());
  EXPECT_FALSE(server.Requests().at(0).headers.Has("baggage"));
}

// A client service built without WithTraceInjection sends no traceparent, even when the caller's
// context carries a span.
TEST(TracingTransport, WithoutTheOptionNoTraceHeadersAreSent) {
  RecordingServer server([](web::Ctx& c) { c.String(200, "ok"); });
  auto [ctx, span] = telemetry::StartSpan(rt::Context::Background(), "caller");
  auto resp = NewHTTPClientService()->GetClient()->Do({.ctx = ctx, .url = server.Url() + "/x"});
  ASSERT_TRUE(resp);
  EXPECT_FALSE(server.Requests().at(0).headers.Has("traceparent"));
}

}  // namespace
}  // namespace remote::http_client
