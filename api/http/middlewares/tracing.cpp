/*
 * Builds the middleware that wraps each request in a server span: it continues the trace found in
 * the headers, names the span after the route pattern, runs the rest of the chain inside it, then
 * records the outcome and puts the earlier context back.
 */
#include "api/http/middlewares/tracing.hpp"

#include <string>

#include "tools/telemetry/propagation.hpp"
#include "tools/telemetry/span.hpp"

namespace api::http::middlewares {
namespace {

// Numbers errors from 1, with a leading zero below 10: two errors give "Error #01: a\nError #02:
// b\n", and the tenth reads "Error #10: …".
std::string ErrorsText(const std::vector<rt::Error>& errors) {
  std::string out;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    out += "Error #";
    if (i + 1 < 10) out += '0';
    out += std::to_string(i + 1) + ": " + errors[i].Message() + "\n";
  }
  return out;
}

}  // namespace

web::Handler Tracing(std::string service_name) {
  return [service_name = std::move(service_name)](web::Ctx& c) {
    const rt::Context saved = c.Context();
    const auto& headers = c.Req().headers;
    rt::Context ctx = telemetry::Extract(saved, [&headers](std::string_view name) { return headers.Get(name); });
    std::string name = c.FullPath().empty() ? "HTTP " + c.Method() + " route not found" : c.FullPath();
    auto [span_ctx, span] = telemetry::StartSpan(ctx, std::move(name), telemetry::SpanKind::Server);

    span->SetAttribute("http.server_name", service_name);
    span->SetAttribute("http.method", c.Method());
    span->SetAttribute("http.scheme", "http");
    span->SetAttribute("http.target", c.Req().target);
    // Version 10 is labelled 1.0; every other value is labelled 1.1.
    span->SetAttribute("http.flavor", c.Req().version == 10 ? "1.0" : "1.1");
    span->SetAttribute("net.host.name", std::string(headers.Get("Host")));
    span->SetAttribute("net.sock.peer.addr", c.ClientIP());
    if (auto ua = headers.Get("User-Agent"); !ua.empty()) span->SetAttribute("http.user_agent", std::string(ua));
    if (!c.FullPath().empty()) span->SetAttribute("http.route", c.FullPath());

    c.SetContext(span_ctx);
    c.Next();

    const int status = c.ResponseStatus();
    span->SetAttribute("http.status_code", std::to_string(status));
    // Only 5xx marks the span as failed; a 4xx leaves its status unset.
    if (status >= 500) span->SetStatus(telemetry::SpanStatus::Error);
    if (!c.Errors().empty()) span->SetAttribute("router.errors", ErrorsText(c.Errors()));
    span->End();
    c.SetContext(saved);
  };
}

}  // namespace api::http::middlewares
