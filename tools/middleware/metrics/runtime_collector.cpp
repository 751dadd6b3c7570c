/*
 * Reports three gauges at each scrape: the process's thread count from its own procfs stat, the
 * web server's open connection count, and a build-info gauge fixed at 1 whose labels carry the
 * version given at construction and the compiler. Describe returns the family names without
 * reading anything; Collect reads fresh values on every call and appends one family per gauge.
 */
#include "tools/middleware/metrics/runtime_collector.hpp"

#include "tools/middleware/metrics/error_texts.hpp"
#include "tools/procfs/procfs.hpp"
#include "tools/web/server.hpp"

namespace middleware::metrics {
namespace {

// Chosen at compile time from predefined macros, so the label names the compiler that built this
// binary; any other compiler gives "unknown".
std::string Compiler() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("g++ ") + __VERSION__;
#else
  return "unknown";
#endif
}

prometheus::Family Gauge(std::string name, std::string help, double value, prometheus::Labels labels = {}) {
  prometheus::Metric m;
  m.labels = std::move(labels);
  m.value = value;
  return prometheus::Family{.name = std::move(name),
                            .help = std::move(help),
                            .type = prometheus::MetricType::Gauge,
                            .metrics = {std::move(m)}};
}

class RuntimeCollector final : public prometheus::Collector {
 public:
  explicit RuntimeCollector(std::string version) : version_(std::move(version)) {}

  std::vector<std::string> Describe() const override {
    return {error_texts::kThreads, error_texts::kOpenConnections, error_texts::kBuildInfo};
  }

  // A failed stat read returns its error before anything is appended, so out never receives a
  // partial set of families.
  rt::Status Collect(std::vector<prometheus::Family>& out) const override {
    auto stat = procfs::ReadSelfStat();
    if (!stat) return rt::Fail(stat.error());
    out.push_back(Gauge(error_texts::kThreads, error_texts::kThreadsHelp, static_cast<double>(stat->num_threads)));
    out.push_back(Gauge(error_texts::kOpenConnections, error_texts::kOpenConnectionsHelp,
                        static_cast<double>(web::OpenConnections())));
    out.push_back(Gauge(error_texts::kBuildInfo, error_texts::kBuildInfoHelp, 1,
                        {{"version", version_}, {"compiler", Compiler()}}));
    return {};
  }

 private:
  const std::string version_;
};

}  // namespace

std::shared_ptr<const prometheus::Collector> NewRuntimeCollector(std::string version) {
  return std::make_shared<RuntimeCollector>(std::move(version));
}

}  // namespace middleware::metrics
