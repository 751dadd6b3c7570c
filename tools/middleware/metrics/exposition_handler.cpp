// GET /metrics_v2: gathers the factory's registry and writes it in the negotiated format.
#include "tools/middleware/metrics/error_texts.hpp"
#include "tools/middleware/metrics/factory.hpp"
#include "tools/middleware/metrics/gzip.hpp"
#include "tools/prometheus/counter.hpp"
#include "tools/prometheus/exposition.hpp"

namespace middleware::metrics {

// The failure counter is created, seeded and registered only once per factory through call_once,
// however many handlers are built; each handler shares that same counter.
web::Handler MetricsFactory::Metrics() {
  std::call_once(handler_errors_once_, [this] {
    handler_errors_ = std::make_shared<prometheus::CounterVec>(
        prometheus::Desc{error_texts::kHandlerErrors, error_texts::kHandlerErrorsHelp, {"cause"}});
    // Both series exist from the start, so a rate over them is defined before any error.
    handler_errors_->WithLabelValues({error_texts::kCauseGathering});
    handler_errors_->WithLabelValues({error_texts::kCauseEncoding});
    Register(handler_errors_);
  });
  // The lambda copies both shared pointers, so the handler holds its own references to the
  // registry and the counter.
  return [registry = registry_, errors = handler_errors_](web::Ctx& c) {
    // Gathering happens on every request; on failure it is counted, and the response is a 500
    // carrying the prefix plus the error message.
    auto families = registry->Gather();
    if (!families) {
      errors->WithLabelValues({error_texts::kCauseGathering}).Inc();
      c.String(500, error_texts::kGatheringFailed + families.error().Message());
      return;
    }
    // Negotiation picks both the encoding format and the content type written with the body.
    const auto negotiated = prometheus::Negotiate(c.GetHeader("Accept"));
    std::string body = prometheus::Encode(*families, negotiated.format);
    // Compression happens only when the request's Accept-Encoding allows gzip; a failed
    // compression is counted under the encoding cause and answered with a 500.
    if (AcceptsGzip(c.GetHeader("Accept-Encoding"))) {
      auto compressed = Gzip(body);
      if (!compressed) {
        errors->WithLabelValues({error_texts::kCauseEncoding}).Inc();
        c.String(500, error_texts::kEncodingFailed + compressed.error().Message());
        return;
      }
      body = std::move(*compressed);
      c.Header("Content-Encoding", "gzip");
    }
    // Set on every 200 response, compressed or not, because the body depends on Accept-Encoding;
    // the 500 responses leave it out.
    c.Header("Vary", "Accept-Encoding");
    c.Data(200, negotiated.content_type, body);
  };
}

}  // namespace middleware::metrics
