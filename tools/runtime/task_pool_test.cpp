#include "tools/runtime/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/runtime/channel.hpp"
#include "tools/runtime/task_group.hpp"

namespace rt {
namespace {

TEST(TaskPool, GroupsOneAfterAnotherReuseTheKeptThreads) {
  auto pool = std::make_shared<TaskPool>(2);
  std::atomic<int> ran{0};
  for (int round = 0; round < 100; ++round) {
    TaskGroup g(Context::Background(), pool);
    for (int i = 0; i < 2; ++i)
      g.Go([&](const Context&) -> Status {
        ++ran;
        return {};
      });
    ASSERT_FALSE(g.Wait());
  }
  EXPECT_EQ(ran.load(), 200);
  EXPECT_EQ(pool->ThreadsStarted(), 2u);
}

// Four tasks that each wait until all four run: they finish only if none waits for a thread,
// though the pool keeps one.
TEST(TaskPool, TasksPastTheKeptThreadsStartAtOnce) {
  auto pool = std::make_shared<TaskPool>(1);
  for (int round = 0; round < 2; ++round) {
    std::latch all_running(4);
    TaskGroup g(Context::Background(), pool);
    for (int i = 0; i < 4; ++i) {
      g.Go([&](const Context&) -> Status {
        all_running.arrive_and_wait();
        return {};
      });
    }
    ASSERT_FALSE(g.Wait());
  }
  // The kept thread served both rounds; the other three of each round ended with their task.
  EXPECT_EQ(pool->ThreadsStarted(), 1u + 3u + 3u);
}

// An ended thread's stack stays mapped until the thread is joined. After a burst past the kept
// threads no further task may come for a long time, so the ended threads must not wait for the
// next one to be joined: only the last of them is left.
TEST(TaskPool, ABurstPastTheKeptThreadsLeavesOneEndedThreadUnjoined) {
  auto pool = std::make_shared<TaskPool>(1);
  std::latch all_running(8);
  {
    TaskGroup g(Context::Background(), pool);
    for (int i = 0; i < 8; ++i) {
      g.Go([&](const Context&) -> Status {
        all_running.arrive_and_wait();
        return {};
      });
    }
    ASSERT_FALSE(g.Wait());
  }
  EXPECT_EQ(pool->ThreadsStarted(), 8u);
  EXPECT_EQ(pool->ThreadsNotJoined(), 2u) << "the kept thread and the last one to end";
}

TEST(TaskPool, NestedGroupRunsOnThePoolOfItsParent) {
  auto pool = std::make_shared<TaskPool>(2);
  for (int round = 0; round < 20; ++round) {
    TaskGroup outer(Context::Background(), pool);
    outer.Go([](const Context& ctx) -> Status {
      TaskGroup inner(ctx);
      inner.Go([](const Context&) -> Status { return Fail("inner failed"); });
      return Fail(inner.Wait());
    });
    Error e = outer.Wait();
    ASSERT_TRUE(e);
    EXPECT_EQ(e.Message(), "inner failed");
  }
  EXPECT_EQ(pool->ThreadsStarted(), 2u);
}

// Requests shaped like the service's, many at once on a pool far smaller than the tasks they
// run: a load whose reader hands rows to the caller over an unbuffered queue while its nested
// decoder hands blocks to the reader over another, and a page beside a count that meet each
// other. Under ThreadSanitizer this also checks the hand-over of threads between groups.
TEST(TaskPool, ManyRequestsOfDependentTasksOnASmallPoolAllFinish) {
  constexpr int kClients = 8;
  constexpr int kRequests = 150;
  constexpr int kBlocks = 5;
  auto pool = std::make_shared<TaskPool>(3);
  std::atomic<long> rows_read{0};
  std::atomic<int> failures_seen{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int r = 0; r < kRequests; ++r) {
        const bool fail = (r + c) % 7 == 0;
        // A load.
        {
          Channel<int> rows(0);
          auto reader = std::make_unique<TaskGroup>(Context::Background(), pool);
          reader->Go([&](const Context& load_ctx) -> Status {
            Channel<int> blocks(0);
            TaskGroup decoder(load_ctx);
            decoder.Go([&](const Context& ctx) -> Status {
              for (int b = 1; b <= kBlocks; ++b) {
                if (blocks.Send(ctx, b) != ChanStatus::Ok) return {};
              }
              blocks.Close();
              return {};
            });
            int block = 0;
            while (blocks.Recv(decoder.ctx(), block) == ChanStatus::Ok) {
              if (rows.Send(load_ctx, block) != ChanStatus::Ok) return {};
            }
            rows.Close();
            return decoder.Wait() ? Fail("decoder failed") : Status{};
          });
          int row = 0;
          long sum = 0;
          while (rows.Recv(reader->ctx(), row) == ChanStatus::Ok) sum += row;
          ASSERT_FALSE(reader->Wait());
          ASSERT_EQ(sum, kBlocks * (kBlocks + 1) / 2);
          rows_read += sum;
        }
        // A page and a count.
        {
          Channel<int> meet(0);
          TaskGroup g(Context::Background(), pool);
          g.Go([&](const Context& ctx) -> Status {
            meet.Send(ctx, 1);
            return {};
          });
          g.Go([&](const Context& ctx) -> Status {
            int v = 0;
            if (meet.Recv(ctx, v) != ChanStatus::Ok) return Fail("no page");
            return fail ? Fail("count failed") : Status{};
          });
          Error e = g.Wait();
          if (fail) {
            ASSERT_TRUE(e);
            EXPECT_EQ(e.Message(), "count failed");
            ++failures_seen;
          } else {
            ASSERT_FALSE(e);
          }
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(rows_read.load(), long{kClients} * kRequests * kBlocks * (kBlocks + 1) / 2);
  int expected_failures = 0;
  for (int c = 0; c < kClients; ++c) {
    for (int r = 0; r < kRequests; ++r) expected_failures += (r + c) % 7 == 0;
  }
  EXPECT_EQ(failures_seen.load(), expected_failures);
}

// The system out of threads: a task that cannot start fails its group with the reason, its
// sibling that waits for it is stopped, nothing hangs, and the pool works again afterwards.
TEST(TaskPool, ATaskThatGetsNoThreadFailsItsGroupAndLeavesThePoolUsable) {
  std::atomic<bool> refuse{false};
  auto pool = std::make_shared<TaskPool>(1, [&](std::function<void()> body) {
    if (refuse) throw std::system_error(EAGAIN, std::generic_category(), "thread creation refused");
    return std::thread(std::move(body));
  });
  std::atomic<bool> waiter_stopped{false};
  std::atomic<bool> unstarted_ran{false};
  {
    TaskGroup g(Context::Background(), pool);
    g.Go([&](const Context& ctx) -> Status {
      ctx.Wait();  // stands for a receive from the task below
      waiter_stopped = true;
      return {};
    });
    refuse = true;
    g.Go([&](const Context&) -> Status {
      unstarted_ran = true;
      return {};
    });
    const Error err = g.Wait();
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find("cannot start a thread for the task: thread creation refused"), std::string::npos)
        << err.Message();
  }
  EXPECT_TRUE(waiter_stopped.load());
  EXPECT_FALSE(unstarted_ran.load());
  EXPECT_EQ(pool->ThreadsStarted(), 1u);

  refuse = false;
  std::atomic<int> ran{0};
  TaskGroup again(Context::Background(), pool);
  for (int i = 0; i < 3; ++i)
    again.Go([&](const Context&) -> Status {
      ++ran;
      return {};
    });
  EXPECT_FALSE(again.Wait());
  EXPECT_EQ(ran.load(), 3);
}

// A pool that goes while a task of a group made on it from a context still runs: the group
// holds the pool, so the task finishes and the threads are joined.
TEST(TaskPool, GroupKeepsItsPoolUntilItsTasksEnd) {
  std::atomic<bool> finished{false};
  auto [ctx, cancel] = WithCancel(Context::Background());
  {
    auto pool = std::make_shared<TaskPool>(1);
    TaskGroup g(ctx, pool);
    pool.reset();
    g.Go([&](const Context& task_ctx) -> Status {
      task_ctx.Wait();
      finished = true;
      return {};
    });
    cancel();
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace rt
