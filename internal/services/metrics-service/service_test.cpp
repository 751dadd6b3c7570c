#include "internal/services/metrics-service/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "tools/logging/testing/capturing_logger.hpp"

namespace metrics_service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Probes whose CPU time grows by `cpu_step` seconds and whose clock by one second per call.
Probes SteppingProbes(double cpu_step) {
  auto cpu = std::make_shared<double>(0);
  auto now = std::make_shared<Clock::time_point>(Clock::time_point{});
  Probes p = ProcfsProbes();
  p.cpu_seconds = [cpu, cpu_step](pid_t) -> rt::Result<double> { return *cpu += cpu_step; };
  p.now = [now] { return *now += 1s; };
  return p;
}

TEST(MetricsService, TheFirstCallReportsNoCpuAndLaterCallsTheShareSinceThePrevious) {
  Service service(logging::NoopLogger(), SteppingProbes(0.5));
  auto first = service.DoStats(rt::Context::Background());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cpu, 0);
  auto second = service.DoStats(rt::Context::Background());
  ASSERT_TRUE(second);
  EXPECT_DOUBLE_EQ(second->cpu, 50);
}

TEST(MetricsService, AnIdleProcessIsNearZeroAndABusyThreadNearItsShareOfOneCpu) {
  Service service(logging::NoopLogger());
  ASSERT_TRUE(service.DoStats(rt::Context::Background()));
  std::this_thread::sleep_for(1s);
  auto idle = service.DoStats(rt::Context::Background());
  ASSERT_TRUE(idle);
  EXPECT_LT(idle->cpu, 10);

  std::atomic<bool> stop{false};
  std::jthread spinner([&] {
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  std::this_thread::sleep_for(100ms);
  const double cpu_before = ProcessCpuSeconds();
  const auto wall_before = Clock::now();
  ASSERT_TRUE(service.DoStats(rt::Context::Background()));
  std::this_thread::sleep_for(1s);
  auto busy = service.DoStats(rt::Context::Background());
  const double expected =
      (ProcessCpuSeconds() - cpu_before) / std::chrono::duration<double>(Clock::now() - wall_before).count() * 100;
  stop.store(true);
  ASSERT_TRUE(busy);
  // The spinning thread keeps one CPU busy as far as the machine lets it: close to 100 with a
  // free core, less on a loaded machine. Either way the figure must match what the kernel
  // accounted to the process over the same second.
  EXPECT_GT(busy->cpu, idle->cpu);
  EXPECT_NEAR(busy->cpu, expected, 10);
}

TEST(MetricsService, MemoryIsAShareOfTheMachineInSinglePrecision) {
  Service real(logging::NoopLogger());
  auto stats = real.DoStats(rt::Context::Background());
  ASSERT_TRUE(stats);
  EXPECT_GT(stats->memory, 0);
  EXPECT_LE(stats->memory, 100);
  EXPECT_EQ(stats->memory, static_cast<double>(static_cast<float>(stats->memory)));

  Probes p = ProcfsProbes();
  p.resident_bytes = [](pid_t) -> rt::Result<std::uint64_t> { return 1; };
  p.machine_memory_bytes = []() -> rt::Result<std::uint64_t> { return 3; };
  Service third(logging::NoopLogger(), p);
  auto s = third.DoStats(rt::Context::Background());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->memory, 33.33333206176758);  // 100.0f / 3.0f, widened; in double it would be 33.333333333333336
}

TEST(MetricsService, WithoutAProcessHandleTheCallFailsUntilOneCanBeOpened) {
  auto logger = std::make_shared<logging::testing::CapturingLogger>();
  auto attempts = std::make_shared<int>(0);
  Probes p = ProcfsProbes();
  p.open_process = [attempts](pid_t) -> rt::Status {
    if (++*attempts <= 2) return rt::Fail("stat /proc/1: permission denied");
    return {};
  };
  Service service(logger, p);
  auto records = logger->Take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, logging::Level::Error);
  EXPECT_EQ(records[0].message, "metrics_service NewService NewProcess failed: stat /proc/1: permission denied");

  auto failed = service.DoStats(rt::Context::Background());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "metrics_service Service DoStats NewProcess failed: stat /proc/1: permission denied");
  auto recovered = service.DoStats(rt::Context::Background());
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->cpu, 0);
  EXPECT_GT(recovered->memory, 0);
}

TEST(MetricsService, AFigureThatCannotBeReadIsLoggedAndReportedAsZero) {
  auto logger = std::make_shared<logging::testing::CapturingLogger>();
  Probes p = ProcfsProbes();
  p.cpu_seconds = [](pid_t) -> rt::Result<double> { return rt::Fail("open /proc/7/stat: no such file"); };
  p.machine_memory_bytes = []() -> rt::Result<std::uint64_t> { return rt::Fail("open /proc/meminfo: no such file"); };
  Service service(logger, p);
  auto [ctx, span_cancel] = rt::WithCancel(rt::Context::Background());
  rt::CancelGuard guard(span_cancel);
  for (int i = 0; i < 2; ++i) {
    auto s = service.DoStats(ctx);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cpu, 0);
    EXPECT_EQ(s->memory, 0);
  }
  auto records = logger->Take();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].message,
            "metrics_service Service DoStats selfProcessInfo.Percent failed: open /proc/7/stat: no such file");
  EXPECT_EQ(records[1].message,
            "metrics_service Service DoStats selfProcessInfo.MemoryPercent failed: open /proc/meminfo: no such file");
  for (const auto& r : records) EXPECT_EQ(r.level, logging::Level::Error);
}

TEST(MetricsService, ConcurrentCallsMeasureConsecutiveIntervals) {
  Service service(logging::NoopLogger(), SteppingProbes(1));
  std::atomic<int> zeros{0};
  std::atomic<int> hundreds{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          auto s = service.DoStats(rt::Context::Background());
          if (s && s->cpu == 0) ++zeros;
          if (s && s->cpu == 100) ++hundreds;
        }
      });
    }
  }
  EXPECT_EQ(zeros.load(), 1);
  EXPECT_EQ(hundreds.load(), 199);
}

}  // namespace
}  // namespace metrics_service
