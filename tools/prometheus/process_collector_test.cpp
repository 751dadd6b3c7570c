/*
 * Collects once from the real process and checks that the described names and the emitted families
 * are exactly the same set. Each family must have one unlabelled series and a non-empty help. The
 * values are then checked for plausibility: non-negative CPU time, at least three open
 * descriptors, limits at or above usage, virtual memory at or above resident memory, and a start
 * time within the last hour.
 */
#include "tools/prometheus/process_collector.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace prometheus {
namespace {

TEST(ProcessCollector, ReportsTheStandardFamiliesOfThisProcess) {
  auto collector = NewProcessCollector();
  std::vector<Family> out;
  ASSERT_TRUE(collector->Collect(out));
  std::map<std::string, Family> by_name;
  // Keyed by name so that each family can be looked up and a duplicate would shrink the map below
  // the described count.
  for (auto& f : out) by_name[f.name] = f;
  const auto names = collector->Describe();
  ASSERT_EQ(by_name.size(), names.size());
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(by_name.contains(n));
    ASSERT_EQ(by_name[n].metrics.size(), 1u);
    EXPECT_TRUE(by_name[n].metrics[0].labels.empty());
    EXPECT_FALSE(by_name[n].help.empty());
  }
  auto value = [&](const std::string& n) { return by_name[n].metrics[0].value; };
  EXPECT_EQ(by_name["process_cpu_seconds_total"].type, MetricType::Counter);
  EXPECT_GE(value("process_cpu_seconds_total"), 0);
  EXPECT_GE(value("process_open_fds"), 3);  // standard input, output and error
  EXPECT_GE(value("process_max_fds"), value("process_open_fds"));
  EXPECT_GT(value("process_resident_memory_bytes"), 0);
  EXPECT_GE(value("process_virtual_memory_bytes"), value("process_resident_memory_bytes"));
  EXPECT_GT(value("process_virtual_memory_max_bytes"), 0);
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_LE(value("process_start_time_seconds"), now + 1);
  // This assumes the test process started less than an hour ago.
  EXPECT_GT(value("process_start_time_seconds"), now - 3600);
}

}  // namespace
}  // namespace prometheus
