#include "tools/amqp/operation_lock.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace amqp {
namespace {

using namespace std::chrono_literals;

TEST(OperationLock, ATimedWaitGivesUpWhileHeldAndGetsTheLockOnceItIsLetGo) {
  OperationLock lock;
  std::latch held(1);
  std::latch release(1);
  std::jthread holder([&] {
    std::lock_guard guard(lock);
    held.count_down();
    release.wait();
  });
  held.wait();
  EXPECT_FALSE(lock.try_lock_for(20ms));
  std::jthread letter_go([&] {
    std::this_thread::sleep_for(20ms);
    release.count_down();
  });
  ASSERT_TRUE(lock.try_lock_for(30s));
  lock.unlock();
}

TEST(OperationLock, HoldersExcludeEachOther) {
  OperationLock lock;
  long counter = 0;  // plain on purpose: only the lock orders the increments
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          if (i % 2 == 0) {
            std::lock_guard guard(lock);
            ++counter;
          } else {
            while (!lock.try_lock_for(1s)) {
            }
            ++counter;
            lock.unlock();
          }
        }
      });
    }
  }
  EXPECT_EQ(counter, 4 * 20000);
}

}  // namespace
}  // namespace amqp
