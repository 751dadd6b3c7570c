/*
 * A Collector that reports the standard process_* families of this process, each as one unlabelled
 * series. Values come from procfs and getrlimit and are read afresh at every Collect. All procfs
 * reads happen before anything is appended, so a failed read returns its error and leaves `out` as
 * it was.
 */
#include "tools/prometheus/process_collector.hpp"

#include <sys/resource.h>

#include "tools/procfs/procfs.hpp"

namespace prometheus {
namespace {

// Wraps one value as a family with a single unlabelled series.
Family Single(std::string name, std::string help, MetricType type, double value) {
  Metric m;
  m.value = value;
  return Family{.name = std::move(name), .help = std::move(help), .type = type, .metrics = {std::move(m)}};
}

// The soft limit; "unlimited" shows as the largest value the kernel would report.
double SoftLimit(int resource) {
  rlimit lim{};
  // A failing getrlimit reports 0 instead of failing the scrape.
  if (::getrlimit(resource, &lim) != 0) return 0;
  return static_cast<double>(lim.rlim_cur);
}

class ProcessCollector final : public Collector {
 public:
  // These names must match the families Collect emits, because Registry checks duplicates against
  // them; the test compares the two sets.
  std::vector<std::string> Describe() const override {
    return {"process_cpu_seconds_total",
            "process_open_fds",
            "process_max_fds",
            "process_virtual_memory_bytes",
            "process_virtual_memory_max_bytes",
            "process_resident_memory_bytes",
            "process_start_time_seconds"};
  }

  rt::Status Collect(std::vector<Family>& out) const override {
    auto stat = procfs::ReadSelfStat();
    if (!stat) return rt::Fail(stat.error());
    auto fds = procfs::CountSelfOpenFds();
    if (!fds) return rt::Fail(fds.error());
    auto boot = procfs::BootTimeSeconds();
    if (!boot) return rt::Fail(boot.error());
    // Converts tick counts to seconds; for example, utime 150 plus stime 50 at 100 ticks per
    // second gives 2 seconds of CPU time.
    const double ticks = static_cast<double>(procfs::ClockTicksPerSecond());

    out.push_back(Single("process_cpu_seconds_total", "User and system CPU time of the process in seconds.",
                         MetricType::Counter, static_cast<double>(stat->utime_ticks + stat->stime_ticks) / ticks));
    out.push_back(Single("process_open_fds", "Open file descriptors of the process.", MetricType::Gauge,
                         static_cast<double>(*fds)));
    out.push_back(Single("process_max_fds", "Limit of open file descriptors of the process.", MetricType::Gauge,
                         SoftLimit(RLIMIT_NOFILE)));
    out.push_back(Single("process_virtual_memory_bytes", "Virtual memory size of the process in bytes.",
                         MetricType::Gauge, static_cast<double>(stat->vsize_bytes)));
    out.push_back(Single("process_virtual_memory_max_bytes",
                         "Limit of the virtual memory size of the process in bytes.", MetricType::Gauge,
                         SoftLimit(RLIMIT_AS)));
    // RSS is given in pages; for example, 1000 pages of 4096 bytes each give 4,096,000 bytes.
    out.push_back(Single("process_resident_memory_bytes", "Resident memory size of the process in bytes.",
                         MetricType::Gauge,
                         static_cast<double>(stat->rss_pages) * static_cast<double>(procfs::PageSizeBytes())));
    // The start time is boot time plus the start offset; for example, a boot at 1,700,000,000 plus
    // 12,345 ticks at 100 per second gives 1,700,000,123.45.
    out.push_back(Single("process_start_time_seconds", "Start time of the process in seconds since the epoch.",
                         MetricType::Gauge,
                         static_cast<double>(*boot) + static_cast<double>(stat->start_ticks) / ticks));
    return {};
  }
};

}  // namespace

// The collector is returned as const, since Collect is const and keeps no state between scrapes.
std::shared_ptr<const Collector> NewProcessCollector() { return std::make_shared<ProcessCollector>(); }

}  // namespace prometheus
