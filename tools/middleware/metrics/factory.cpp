/*
 * Builds the metrics factory from functional options. Each With* call returns a closure that edits
 * an options struct, and NewMetricsFactory applies the closures in order. The constructor then
 * takes or creates the registry, wraps it with the constant labels and registers the chosen
 * collectors through that wrapper. Options that set a field let the last call win, while
 * WithExtraLabel, WithAdditionalCollectors and WithServiceName append instead.
 */
#include "tools/middleware/metrics/factory.hpp"

#include <stdexcept>

#include "tools/middleware/metrics/error_texts.hpp"
#include "tools/middleware/metrics/runtime_collector.hpp"
#include "tools/prometheus/process_collector.hpp"

namespace middleware::metrics {

Option WithExemplar(ExemplarFunc exemplar) {
  return [exemplar = std::move(exemplar)](options& o) { o.exemplar = exemplar; };
}

Option WithExtraLabel(std::string name, LabelFunc value) {
  return [name = std::move(name), value = std::move(value)](options& o) { o.extra_labels.emplace_back(name, value); };
}

Option WithCollectors(std::vector<std::shared_ptr<const prometheus::Collector>> collectors) {
  // Setting the optional, even to an empty vector, turns off the default collectors.
  return [collectors = std::move(collectors)](options& o) { o.collectors = collectors; };
}

Option WithAdditionalCollectors(std::vector<std::shared_ptr<const prometheus::Collector>> collectors) {
  return [collectors = std::move(collectors)](options& o) {
    o.additional_collectors.insert(o.additional_collectors.end(), collectors.begin(), collectors.end());
  };
}

Option WithServiceName(std::string name) {
  return [name = std::move(name)](options& o) { o.constant_labels.push_back({"service", name}); };
}

Option WithRegistry(std::shared_ptr<prometheus::Registry> registry) {
  return [registry = std::move(registry)](options& o) { o.registry = registry; };
}

Option WithBuildVersion(std::string version) {
  return [version = std::move(version)](options& o) { o.build_version = version; };
}

// registry_ is declared before wrapped_, so it is initialized first and wrapped_ can wrap it;
// reordering those members in the header would hand WrapRegistererWith an empty pointer.
MetricsFactory::MetricsFactory(options o)
    : exemplar_(std::move(o.exemplar)),
      extra_labels_(std::move(o.extra_labels)),
      registry_(o.registry ? std::move(o.registry) : std::make_shared<prometheus::Registry>()),
      wrapped_(prometheus::WrapRegistererWith(std::move(o.constant_labels), registry_)) {
  // Only an unset optional gets the defaults; an explicit empty list registers nothing here.
  if (!o.collectors) {
    o.collectors = std::vector<std::shared_ptr<const prometheus::Collector>>{prometheus::NewProcessCollector(),
                                                                             NewRuntimeCollector(o.build_version)};
  }
  // Going through wrapped_ gives every collector's series the constant labels; defaults or
  // replacements are registered first, additional collectors after them.
  for (auto& c : *o.collectors) Register(std::move(c));
  for (auto& c : o.additional_collectors) Register(std::move(c));
}

void MetricsFactory::Register(std::shared_ptr<const prometheus::Collector> collector) {
  if (auto st = wrapped_->Register(std::move(collector)); !st) {
    // A duplicate family surfaces as std::invalid_argument carrying the registerer's message under
    // kRegisterFailed.
    throw std::invalid_argument(rt::Error::Wrap(st.error(), error_texts::kRegisterFailed).Message());
  }
}

std::vector<std::string> MetricsFactory::LabelNames() const {
  // This order must match RequestLabels::Values: method, code, path, then each extra label in the
  // order the options added them.
  std::vector<std::string> names = {"method", "code", "path"};
  for (const auto& [name, fn] : extra_labels_) names.push_back(name);
  return names;
}

std::shared_ptr<MetricsFactory> NewMetricsFactory(std::vector<Option> opts) {
  options o;
  for (auto& opt : opts) {
    // Empty options are skipped rather than called.
    if (opt) opt(o);
  }
  return std::make_shared<MetricsFactory>(std::move(o));
}

}  // namespace middleware::metrics
