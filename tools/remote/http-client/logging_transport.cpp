/*
 * Wraps a RoundTripper so that each completed exchange is logged at info level through the
 * configured logger, except for paths configured to be skipped. With WithResponse set, the answer
 * body is read to the end and closed, then replaced by an in-memory copy, so the caller can still
 * read it. NewTransport leaves the chain unchanged when no logger is configured.
 */
#include "tools/remote/http-client/logging_transport.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <map>

#include "tools/remote/http-client/error_texts.hpp"
#include "tools/runtime/duration.hpp"

namespace remote::http_client {
namespace {

// The decoded path of a URL, without its query; empty when it does not parse.
std::string UrlPath(const std::string& url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  return parsed ? std::string(parsed->path()) : std::string();
}

class LoggingTransport final : public RoundTripper {
 public:
  LoggingTransport(std::shared_ptr<RoundTripper> next, LoggerConfig config)
      : next_(std::move(next)), config_(std::move(config)) {
    // The map value is the status that silences logging: 0 for any status, 200 for OK only.
    // OKStatus is applied second, so a path listed in both is skipped only on 200.
    for (const auto& path : config_.Skip.AllStatuses) skip_[path] = 0;
    for (const auto& path : config_.Skip.OKStatus) skip_[path] = 200;
  }

  rt::Result<Response> RoundTrip(Request& req) override {
    const auto start = rt::Clock::now();
    auto resp = next_->RoundTrip(req);
    // Transport failures are wrapped and returned, but not logged here.
    if (!resp) return rt::Fail(rt::Error::Wrap(resp.error(), error_texts::kRoundTripFailed));
    const auto duration = rt::Clock::now() - start;

    // Matching uses the decoded path alone, so "/health?x=1" on any host matches a skip entry
    // "/health".
    if (auto it = skip_.find(UrlPath(req.url)); it != skip_.end()) {
      if (it->second == 0 || it->second == resp->status_code) return resp;
    }

    LogParams params;
    params.URL = req.url;
    params.ContentType = std::string(req.headers.Get("Content-Type"));
    params.Method = req.method;
    params.Status = resp->status;
    params.StatusCode = resp->status_code;
    params.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    if (config_.WithResponse) {
      std::string body;
      char chunk[16384];
      for (;;) {
        auto got = resp->body->Read(chunk, sizeof chunk);
        if (!got) {
          (void)resp->body->Close();
          return rt::Fail(rt::Error::Wrap(got.error(), error_texts::kReadAllFailed));
        }
        if (*got == 0) break;
        body.append(chunk, *got);
      }
      if (auto st = resp->body->Close(); !st) return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kCloseFailed));
      params.Response = body;
      // The consumed body is replaced, so the caller reads the same bytes that were logged.
      resp->body = MemoryBody(std::move(body));
    }
    // A configured Formatter replaces the default text entirely.
    const std::string message = config_.Formatter ? config_.Formatter(params) : DefaultLogText(params);
    config_.Logger->InfolnWithCtx(req.ctx, message);
    return resp;
  }

 private:
  std::shared_ptr<RoundTripper> next_;
  LoggerConfig config_;
  std::map<std::string, int, std::less<>> skip_;
};

}  // namespace

std::string DefaultLogText(const LogParams& p) {
  std::string out = "{";
  // Each field is followed by a space even when empty. This transport never sets Host or
  // RemoteAddr, so the text begins with "{" followed by two spaces.
  for (const std::string* field : {&p.Host, &p.RemoteAddr, &p.URL, &p.ContentType, &p.Method, &p.Status}) {
    out += *field;
    out += ' ';
  }
  out += std::to_string(p.StatusCode);
  out += ' ';
  out += p.Response;
  out += ' ';
  out += rt::FormatDuration(p.Duration);
  out += '}';
  return out;
}

std::shared_ptr<RoundTripper> NewTransport(std::shared_ptr<RoundTripper> next, LoggerConfig config) {
  // Without a logger, the next transport is returned as is and no layer is added.
  if (!config.Logger) return next;
  return std::make_shared<LoggingTransport>(std::move(next), std::move(config));
}

}  // namespace remote::http_client
