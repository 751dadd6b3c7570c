/*
 * Wraps another transport so each exchange runs under a client span started from the request's
 * context. The span records method, URL and peer. Its context is injected into the request's
 * headers and set as the request's context. It ends with the answer's status or the error once the
 * inner transport returns.
 */
#include "tools/remote/http-client/tracing_transport.hpp"

#include "tools/remote/http-client/connection.hpp"
#include "tools/telemetry/propagation.hpp"
#include "tools/telemetry/span.hpp"

namespace remote::http_client {
namespace {

class TracingTransport final : public RoundTripper {
 public:
  explicit TracingTransport(std::shared_ptr<RoundTripper> next) : next_(std::move(next)) {}

  rt::Result<Response> RoundTrip(Request& req) override {
    auto [ctx, span] = telemetry::StartSpan(req.ctx, "HTTP " + req.method, telemetry::SpanKind::Client);
    span->SetAttribute("http.method", req.method);
    span->SetAttribute("http.url", req.url);
    // The peer attributes are set only when the URL parses.
    if (auto target = ParseTarget(req.url)) {
      span->SetAttribute("net.peer.name", target->host);
      span->SetAttribute("net.peer.port", std::to_string(target->port));
    }
    telemetry::Inject(ctx, [&req](std::string_view name, std::string value) {
      req.headers.Set(std::string(name), std::move(value));
    });
    // Inner transports log and wait under the client span.
    req.ctx = ctx;
    auto resp = next_->RoundTrip(req);
    if (!resp) {
      span->SetStatus(telemetry::SpanStatus::Error, resp.error().Message());
    } else {
      span->SetAttribute("http.status_code", std::to_string(resp->status_code));
      // An answer of 400 or more marks the span as failed but is still returned as an answer.
      if (resp->status_code >= 400) span->SetStatus(telemetry::SpanStatus::Error);
    }
    // The span ends once the head has arrived, so reading the body afterwards falls outside its
    // duration.
    span->End();
    return resp;
  }

 private:
  std::shared_ptr<RoundTripper> next_;
};

}  // namespace

std::shared_ptr<RoundTripper> NewTracingTransport(std::shared_ptr<RoundTripper> next) {
  return std::make_shared<TracingTransport>(std::move(next));
}

}  // namespace remote::http_client
