/*
 * Exercises TaskGroup with no pool given: the first failure cancels the group context and is what
 * Wait returns, success leaves the context live, a throw becomes an error, and a parent's cancel
 * reaches tasks.
 */
#include "tools/runtime/task_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace rt {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroup, FirstFailureCancelsTheOthersAndIsReturned) {
  TaskGroup g(Context::Background());
  std::atomic<bool> other_saw_cancel{false};
  g.Go([&](const Context& ctx) -> Status {
    // Returns only when the group context ends, which here happens only through the other task's
    // failure.
    ctx.Wait();
    other_saw_cancel = true;
    return {};
  });
  g.Go([](const Context&) -> Status { return Fail("count failed"); });
  Error e = g.Wait();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "count failed");
  EXPECT_TRUE(other_saw_cancel.load());
  // The group context ends with the failure as its cause.
  EXPECT_TRUE(g.ctx().Err().Is(e));
}

TEST(TaskGroup, AllSucceedLeavesContextLive) {
  TaskGroup g(Context::Background());
  std::atomic<int> n{0};
  for (int i = 0; i < 5; ++i)
    g.Go([&](const Context&) -> Status {
      ++n;
      return {};
    });
  EXPECT_FALSE(g.Wait());
  EXPECT_EQ(n.load(), 5);
  EXPECT_FALSE(g.ctx().Done());
}

TEST(TaskGroup, ThrowingTaskIsContained) {
  TaskGroup g(Context::Background());
  g.Go([](const Context&) -> Status { throw std::runtime_error("boom"); });
  Error e = g.Wait();
  ASSERT_TRUE(e);
  EXPECT_NE(e.Message().find("boom"), std::string::npos);
}

TEST(TaskGroup, ParentCancelReachesTasksAndDestructorJoins) {
  auto [parent, cancel] = WithCancel(Context::Background());
  std::atomic<bool> finished{false};
  {
    TaskGroup g(parent);
    g.Go([&](const Context& ctx) -> Status {
      ctx.Wait();
      finished = true;
      return {};
    });
    cancel();
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace rt
