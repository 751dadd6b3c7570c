#include "internal/services/metrics-service/service.hpp"

#include <unistd.h>

#include <utility>

#include "internal/services/metrics-service/error_texts.hpp"
#include "tools/procfs/procfs.hpp"

namespace metrics_service {

Probes ProcfsProbes() {
  return Probes{
      .open_process = [](pid_t pid) { return procfs::ProcessExists(pid); },
      .cpu_seconds = [](pid_t pid) -> rt::Result<double> {
        auto stat = procfs::ReadStat(pid);
        if (!stat) return rt::Fail(stat.error());
        const auto ticks = stat->utime_ticks + stat->stime_ticks + stat->blkio_ticks;
        return static_cast<double>(ticks) / static_cast<double>(procfs::ClockTicksPerSecond());
      },
      .resident_bytes = [](pid_t pid) { return procfs::ResidentBytes(pid); },
      .machine_memory_bytes = [] { return procfs::MemTotalBytes(); },
      .now = [] { return std::chrono::steady_clock::now(); },
  };
}

Service::Service(std::shared_ptr<logging::CtxLogger> logger, Probes probes)
    : logger_(logger ? std::move(logger) : logging::DefaultLogger()), probes_(std::move(probes)) {
  const pid_t pid = ::getpid();
  if (auto st = probes_.open_process(pid); !st) {
    logger_->ErrorfWithCtx(rt::Context::Background(), error_texts::kNewServiceFailed, st.error().Message().c_str());
    return;
  }
  self_process_info_ = ProcessHandle{.pid = pid, .previous = std::nullopt};
}

rt::Result<Stats> Service::DoStats(const rt::Context& ctx) {
  std::lock_guard lock(mu_);
  if (!self_process_info_) {
    const pid_t pid = ::getpid();
    if (auto st = probes_.open_process(pid); !st) {
      return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kDoStatsNewProcessFailed));
    }
    self_process_info_ = ProcessHandle{.pid = pid, .previous = std::nullopt};
  }
  Stats s;
  s.cpu = CpuPercent(ctx, *self_process_info_);
  s.memory = MemoryPercent(ctx, *self_process_info_);
  return s;
}

double Service::CpuPercent(const rt::Context& ctx, ProcessHandle& handle) {
  auto seconds = probes_.cpu_seconds(handle.pid);
  if (!seconds) {
    logger_->ErrorfWithCtx(ctx, error_texts::kPercentFailed, seconds.error().Message().c_str());
    return 0;
  }
  const CpuSample now{.seconds = *seconds, .at = probes_.now()};
  const std::optional<CpuSample> previous = std::exchange(handle.previous, now);
  if (!previous) return 0;
  const double wall = std::chrono::duration<double>(now.at - previous->at).count();
  if (wall <= 0) return 0;
  return (now.seconds - previous->seconds) / wall * 100;
}

double Service::MemoryPercent(const rt::Context& ctx, const ProcessHandle& handle) {
  auto rss = probes_.resident_bytes(handle.pid);
  if (!rss) {
    logger_->ErrorfWithCtx(ctx, error_texts::kMemoryPercentFailed, rss.error().Message().c_str());
    return 0;
  }
  auto total = probes_.machine_memory_bytes();
  if (!total) {
    logger_->ErrorfWithCtx(ctx, error_texts::kMemoryPercentFailed, total.error().Message().c_str());
    return 0;
  }
  if (*total == 0) return 0;
  // Computed in single precision; the answer carries that float's value as a double.
  const float share = 100.0f * static_cast<float>(*rss) / static_cast<float>(*total);
  return static_cast<double>(share);
}

std::shared_ptr<Service> NewService(std::shared_ptr<logging::CtxLogger> logger) {
  return std::make_shared<Service>(std::move(logger));
}

}  // namespace metrics_service
