// The four measuring middleware: each runs the rest of the chain first, so it sees the final
// status, route and size, then records one observation.
#include <chrono>

#include "tools/middleware/metrics/error_texts.hpp"
#include "tools/middleware/metrics/factory.hpp"
#include "tools/middleware/metrics/trace_exemplar.hpp"
#include "tools/prometheus/counter.hpp"
#include "tools/prometheus/histogram.hpp"

namespace middleware::metrics {
namespace {

// The rendered exemplar labels of the request; empty for none (no source, or labels that
// OpenMetrics would refuse).
std::string ExemplarText(const ExemplarFunc& exemplar, const rt::Context& ctx) {
  if (!exemplar) return {};
  using Plain = prometheus::Labels (*)(const rt::Context&);
  if (const Plain* f = exemplar.target<Plain>(); f != nullptr && *f == &TraceIdExemplar)
    return TraceIdExemplarText(ctx);
  return prometheus::RenderExemplarLabels(exemplar(ctx)).value_or(std::string{});
}

}  // namespace

web::Handler MetricsFactory::RequestsTotal() {
  auto vec = std::make_shared<prometheus::CounterVec>(
      prometheus::Desc{error_texts::kRequestsTotal, error_texts::kRequestsTotalHelp, LabelNames()});
  Register(vec);
  return [vec, extra = extra_labels_, exemplar = exemplar_](web::Ctx& c) {
    c.Next();
    const RequestLabels labels(c, extra);
    vec->WithLabelValues(labels.Values()).AddWithExemplar(1, ExemplarText(exemplar, c.Context()));
  };
}

web::Handler MetricsFactory::RequestDuration() {
  auto vec = std::make_shared<prometheus::HistogramVec>(
      prometheus::Desc{error_texts::kRequestDuration, error_texts::kRequestDurationHelp, LabelNames()},
      prometheus::ExponentialBuckets(0.1, 1.5, 5));
  Register(vec);
  return [vec, extra = extra_labels_, exemplar = exemplar_](web::Ctx& c) {
    const auto start = std::chrono::steady_clock::now();
    c.Next();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const RequestLabels labels(c, extra);
    vec->WithLabelValues(labels.Values()).ObserveWithExemplar(seconds, ExemplarText(exemplar, c.Context()));
  };
}

web::Handler MetricsFactory::RequestSize() {
  auto vec = std::make_shared<prometheus::SummaryVec>(
      prometheus::Desc{error_texts::kRequestSize, error_texts::kRequestSizeHelp, LabelNames()});
  Register(vec);
  return [vec, extra = extra_labels_](web::Ctx& c) {
    c.Next();
    const RequestLabels labels(c, extra);
    vec->WithLabelValues(labels.Values()).Observe(static_cast<double>(ApproximateRequestSize(c.Req())));
  };
}

web::Handler MetricsFactory::ResponseSize() {
  auto vec = std::make_shared<prometheus::SummaryVec>(
      prometheus::Desc{error_texts::kResponseSize, error_texts::kResponseSizeHelp, LabelNames()});
  Register(vec);
  // A request answered without a body counts 0 bytes.
  return [vec, extra = extra_labels_](web::Ctx& c) {
    c.Next();
    const RequestLabels labels(c, extra);
    vec->WithLabelValues(labels.Values()).Observe(static_cast<double>(c.ResponseSize()));
  };
}

}  // namespace middleware::metrics
