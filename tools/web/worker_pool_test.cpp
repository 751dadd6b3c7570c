#include "tools/web/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tools/procfs/procfs.hpp"

namespace web::detail {
namespace {

using namespace std::chrono_literals;

// Upper bound for waits that only guard against a hang; never a performance assertion.
constexpr auto kHangGuard = 10s;

std::size_t ProcessThreads() {
  auto stat = procfs::ReadSelfStat();
  return stat ? static_cast<std::size_t>(stat->num_threads) : 0;
}

TEST(WorkerPool, ThreadsAddedForABurstRetireAfterIdlingDownToTheFloor) {
  // ThreadSanitizer's runtime starts a thread of its own with the first thread the process
  // creates; one started and joined first keeps it out of the counts below.
  std::thread([] {}).join();
  const std::size_t threads_before = ProcessThreads();
  {
    WorkerPool pool(1, 8, 1ms, 100ms);
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    constexpr int kBlocked = 4;
    for (int i = 0; i < kBlocked; ++i) {
      pool.Submit([&] {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        done.fetch_add(1);
      });
    }
    // Queued work that makes no progress is what adds threads.
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
          pool.GrowIfStalled(rt::Clock::now());
          return pool.Threads() >= kBlocked;
        },
        kHangGuard, 5ms))
        << pool.Threads();
    // A slow thread start may let one more in; whatever grew is what must go again.
    EXPECT_EQ(ProcessThreads(), threads_before + pool.Threads());

    release.store(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return done.load() == kBlocked; }, kHangGuard, 5ms));
    // Nothing else has to happen for the idle threads to go; the floor stays.
    EXPECT_TRUE(testsupport::Eventually([&] { return pool.Threads() == 1; }, kHangGuard, 5ms)) << pool.Threads();
    EXPECT_TRUE(testsupport::Eventually([&] { return ProcessThreads() == threads_before + 1; }, kHangGuard, 5ms))
        << ProcessThreads();

    // The pool still works with the thread it kept.
    std::atomic<bool> ran{false};
    pool.Submit([&] { ran.store(true); });
    EXPECT_TRUE(testsupport::Eventually([&] { return ran.load(); }, kHangGuard, 5ms));
  }
  EXPECT_EQ(ProcessThreads(), threads_before);
}

}  // namespace
}  // namespace web::detail
