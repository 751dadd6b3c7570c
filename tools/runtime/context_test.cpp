#include "tools/runtime/context.hpp"

#include "tools/runtime/channel.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace rt {
namespace {

using namespace std::chrono_literals;

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

TEST(Context, BackgroundNeverEnds) {
  auto bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err());
  EXPECT_EQ(bg.Fd(), -1);
  EXPECT_FALSE(bg.Deadline());
}

TEST(Context, CancelEndsChildrenButNotParent) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_gc] = WithCancel(child);
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err().Is(Canceled()));
  EXPECT_EQ(grandchild.Err().Message(), "context canceled");
  EXPECT_FALSE(parent.Done());
  cancel_child();  // twice is harmless
  cancel_parent();
}

TEST(Context, ChildOfEndedParentStartsEnded) {
  auto [parent, cancel] = WithCancel(Context::Background());
  cancel();
  auto [child, c2] = WithCancel(parent);
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(Readable(child.Fd(), 0));
}

TEST(Context, DeadlineExpiresAndWakesTheDescriptor) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 30ms);
  CancelGuard guard(cancel);
  ASSERT_TRUE(ctx.Deadline());
  EXPECT_FALSE(Readable(ctx.Fd(), 0));
  EXPECT_TRUE(Readable(ctx.Fd(), 2000));
  EXPECT_TRUE(ctx.Err().Is(DeadlineExceeded()));
  EXPECT_EQ(ctx.Err().Message(), "context deadline exceeded");
}

TEST(Context, ChildSeesParentDeadlineCause) {
  auto [parent, cancel] = WithTimeout(Context::Background(), 20ms);
  CancelGuard guard(cancel);
  auto [child, c2] = WithCancel(parent);
  CancelGuard g2(c2);
  EXPECT_TRUE(child.WaitFor(2s));
  EXPECT_TRUE(child.Err().Is(DeadlineExceeded()));
  EXPECT_EQ(child.Deadline(), parent.Deadline());
}

TEST(Context, PastDeadlineIsEndedAtOnce) {
  auto [ctx, cancel] = WithDeadline(Context::Background(), Clock::now() - 1s);
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err().Is(DeadlineExceeded()));
}

TEST(Context, ValuesAreInheritedAndShadowed) {
  static const int key_a = 0, key_b = 0;
  auto c1 = WithValue(Context::Background(), &key_a, std::string("one"));
  auto [c2, cancel] = WithCancel(c1);
  auto c3 = WithValue(c2, &key_a, std::string("two"));
  EXPECT_EQ(*c1.ValueAs<std::string>(&key_a), "one");
  EXPECT_EQ(*c2.ValueAs<std::string>(&key_a), "one");
  EXPECT_EQ(*c3.ValueAs<std::string>(&key_a), "two");
  EXPECT_EQ(c3.Value(&key_b), nullptr);
  EXPECT_EQ(c3.ValueAs<int>(&key_a), nullptr);  // wrong type
  cancel();
  EXPECT_TRUE(c3.Done());  // value contexts share their parent's cancellation
  auto detached = WithoutCancel(c3);
  EXPECT_FALSE(detached.Done());
  EXPECT_EQ(*detached.ValueAs<std::string>(&key_a), "two");
}

TEST(Context, OnDoneRunsOnceAndCanBeStopped) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> ran{0}, stopped{0};
  auto reg = ctx.OnDone([&] { ++ran; });
  auto reg2 = ctx.OnDone([&] { ++stopped; });
  EXPECT_TRUE(reg2.Stop());
  cancel();
  cancel();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(stopped.load(), 0);
  auto late = ctx.OnDone([&] { ++ran; });  // already ended: runs at once
  EXPECT_EQ(ran.load(), 2);
}

TEST(Context, ConcurrentCancelAndDerivationRace) {
  for (int round = 0; round < 200; ++round) {
    auto [root, cancel] = WithCancel(Context::Background());
    std::vector<std::thread> ts;
    std::vector<Context> children(4);
    for (int i = 0; i < 4; ++i) {
      ts.emplace_back([&, i] {
        auto [c, cc] = WithCancel(root);
        children[i] = c;
      });
    }
    ts.emplace_back([&] { cancel(); });
    for (auto& t : ts) t.join();
    for (auto& c : children) EXPECT_TRUE(c.Done());
  }
}

// Whoever stops a registration may destroy what its callback touches right after: a callback
// already running on the cancelling thread must have returned before Stop() does.
TEST(Context, StopWaitsForACallbackInFlightOnAnotherThread) {
  for (int round = 0; round < 20; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<bool> entered{false}, finished{false};
    auto reg = ctx.OnDone([&] {
      entered = true;
      std::this_thread::sleep_for(5ms);
      finished = true;
    });
    std::thread canceller([&] { cancel(); });
    while (!entered) std::this_thread::yield();
    EXPECT_FALSE(reg.Stop());
    EXPECT_TRUE(finished.load()) << "Stop returned while the callback was still running";
    canceller.join();
  }
}

TEST(Context, CallbacksMayStopTheirOwnRegistrationAndDropChildren) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  DoneRegistration reg;
  std::atomic<int> ran{0};
  reg = ctx.OnDone([&] {
    reg.Stop();  // must not wait for itself
    ++ran;
  });
  // A child whose last owner lets go of it while the parent is cancelling it: the child ends
  // on the cancelling thread and unregisters from the parent inside the parent's callback.
  std::optional<Context> child = WithCancel(ctx).first;
  auto dropper = child->OnDone([&] { child.reset(); });
  cancel();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(child.has_value());
}

// The receiver's channel is destroyed as soon as Recv returns, while another thread cancels:
// the wake-up callback must never touch the freed channel (ASan and TSan report it when it does).
TEST(Context, ChannelDestroyedRightAfterACancelledReceiveIsNeverTouched) {
  for (int round = 0; round < 3000; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    auto ch = std::make_unique<Channel<int>>(0);
    std::thread canceller([&] { cancel(); });
    int v = 0;
    EXPECT_EQ(ch->Recv(ctx, v), ChanStatus::ContextDone);
    ch.reset();
    canceller.join();
  }
}

TEST(Context, DroppedChildrenDoNotAccumulateInTheParent) {
  auto [root, cancel] = WithCancel(Context::Background());
  for (int i = 0; i < 10000; ++i) {
    auto [c, cc] = WithCancel(root);
    cc();
  }
  // Nothing to observe directly but memory; the check is that cancelling stays cheap and safe.
  cancel();
  EXPECT_TRUE(root.Done());
}

}  // namespace
}  // namespace rt
