#pragma once
// HTTP metrics: four measuring middleware (request count, latency, request and response size,
// labelled by method, code and route) over a registry of the factory's own, and the handler
// that exposes that registry in the Prometheus text formats.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/middleware/metrics/labels.hpp"
#include "tools/prometheus/registry.hpp"
#include "tools/runtime/context.hpp"
#include "tools/web/ctx.hpp"

namespace prometheus {
class CounterVec;
}

namespace middleware::metrics {

// Exemplar labels for an observation, from the request context.
using ExemplarFunc = std::function<prometheus::Labels(const rt::Context&)>;

struct options {
  ExemplarFunc exemplar = nullptr;  // none: no exemplars
  ExtraLabels extra_labels = {};
  // Registered at creation; unset: the process collector and the runtime collector.
  std::optional<std::vector<std::shared_ptr<const prometheus::Collector>>> collectors = std::nullopt;
  // Registered at creation too, after those: families of other parts of the service.
  std::vector<std::shared_ptr<const prometheus::Collector>> additional_collectors = {};
  // Added to every series registered through the factory.
  prometheus::Labels constant_labels = {};
  std::shared_ptr<prometheus::Registry> registry = nullptr;  // unset: a registry of its own
  // The version the runtime collector's build information shows.
  std::string build_version = {};
};
using Option = std::function<void(options&)>;

Option WithExemplar(ExemplarFunc exemplar);
Option WithExtraLabel(std::string name, LabelFunc value);
Option WithCollectors(std::vector<std::shared_ptr<const prometheus::Collector>> collectors);
// Adds to the collectors above rather than replacing them.
Option WithAdditionalCollectors(std::vector<std::shared_ptr<const prometheus::Collector>> collectors);
// The constant label service=<name>.
Option WithServiceName(std::string name);
Option WithRegistry(std::shared_ptr<prometheus::Registry> registry);
Option WithBuildVersion(std::string version);

class MetricsFactory {
 public:
  // Registers the collectors through the constant-label wrapper. Throws std::invalid_argument
  // when two collectors claim the same family (a programming error).
  explicit MetricsFactory(options o);

  // Each registers its family (once per factory; a second call throws std::invalid_argument)
  // and returns the middleware that records into it after the rest of the chain has run.
  web::Handler RequestsTotal();
  web::Handler RequestDuration();
  web::Handler RequestSize();
  web::Handler ResponseSize();

  // GET handler of the exposition: text 0.0.4, or OpenMetrics when the client's Accept header
  // asks for it; gzip when Accept-Encoding allows it; 500 when gathering fails. Its own errors
  // are counted in a family registered at the first call, with a series per cause from the start.
  web::Handler Metrics();

  const std::shared_ptr<prometheus::Registry>& Registry() const { return registry_; }

 private:
  void Register(std::shared_ptr<const prometheus::Collector> collector);
  std::vector<std::string> LabelNames() const;

  const ExemplarFunc exemplar_;
  const ExtraLabels extra_labels_;
  const std::shared_ptr<prometheus::Registry> registry_;
  const std::shared_ptr<prometheus::Registerer> wrapped_;
  std::once_flag handler_errors_once_;
  std::shared_ptr<prometheus::CounterVec> handler_errors_;
};

std::shared_ptr<MetricsFactory> NewMetricsFactory(std::vector<Option> opts = {});

}  // namespace middleware::metrics
