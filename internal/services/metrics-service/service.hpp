#pragma once
// CPU and memory use of this process as two percentages, for GET /api/v1/metrics.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tools/logging/ctx_logger.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace metrics_service {

// Where the figures come from; the defaults read /proc. Tests replace single entries.
struct Probes {
  // Succeeds when the process can be observed.
  std::function<rt::Status(pid_t)> open_process;
  // User, system and block-I/O wait time of the process, in seconds.
  std::function<rt::Result<double>(pid_t)> cpu_seconds;
  std::function<rt::Result<std::uint64_t>(pid_t)> resident_bytes;
  std::function<rt::Result<std::uint64_t>()> machine_memory_bytes;
  std::function<std::chrono::steady_clock::time_point()> now;
};
Probes ProcfsProbes();

struct Stats {
  double cpu = 0;     // percent of one CPU since the previous call; 0 on the first
  double memory = 0;  // resident memory in percent of the machine's, in single precision
};

class Service {
 public:
  // Opens the handle on the own process; when that fails, logs "metrics_service NewService
  // NewProcess failed: %v" and starts without one (DoStats tries again).
  explicit Service(std::shared_ptr<logging::CtxLogger> logger, Probes probes = ProcfsProbes());

  // Fails only when there is no handle and none can be opened ("metrics_service Service DoStats
  // NewProcess failed"); a figure that cannot be read is logged and reported as 0. Concurrent
  // calls measure consecutive intervals: reading, computing and replacing the previous CPU
  // sample is one step under a lock.
  rt::Result<Stats> DoStats(const rt::Context& ctx);

 private:
  struct CpuSample {
    double seconds = 0;
    std::chrono::steady_clock::time_point at;
  };
  struct ProcessHandle {
    pid_t pid = 0;
    std::optional<CpuSample> previous;
  };

  double CpuPercent(const rt::Context& ctx, ProcessHandle& handle);
  double MemoryPercent(const rt::Context& ctx, const ProcessHandle& handle);

  const std::shared_ptr<logging::CtxLogger> logger_;
  const Probes probes_;
  std::mutex mu_;
  std::optional<ProcessHandle> self_process_info_;
};

std::shared_ptr<Service> NewService(std::shared_ptr<logging::CtxLogger> logger = nullptr);

}  // namespace metrics_service
