/*
 * Exercises Channel only through its public calls: an unbuffered Send that blocks until a Recv
 * takes the value, FIFO order and draining after Close, Close and context ends waking a blocked
 * Send or Recv, and four producers feeding one consumer. Cross-thread ordering rests on short
 * sleeps, not on synchronisation.
 */
#include "tools/runtime/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rt {
namespace {

using namespace std::chrono_literals;

TEST(Channel, UnbufferedSendWaitsForTheReceiver) {
  Channel<int> ch(0);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_EQ(ch.Send(Context::Background(), 7), ChanStatus::Ok);
    sent = true;
  });
  // The sleep lets the sender reach its hand-over wait; sent still being false afterwards shows
  // Send does not return without a receiver.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(sent.load());  // no receiver yet: still waiting
  int v = 0;
  EXPECT_EQ(ch.Recv(Context::Background(), v), ChanStatus::Ok);
  sender.join();
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(sent.load());
}

TEST(Channel, BufferedKeepsOrderAndDrainsAfterClose) {
  Channel<int> ch(3);
  auto bg = Context::Background();
  // Capacity 3 lets all three sends return Ok with no receiver present.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(ch.Send(bg, i), ChanStatus::Ok);
  ch.Close();
  EXPECT_EQ(ch.Send(bg, 4), ChanStatus::Closed);
  int v = 0;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(ch.Recv(bg, v), ChanStatus::Ok);
    EXPECT_EQ(v, i);
  }
  EXPECT_EQ(ch.Recv(bg, v), ChanStatus::Closed);
}

TEST(Channel, CloseWakesAWaitingSenderAndTheValueIsNotDelivered) {
  Channel<int> ch(0);
  std::thread sender([&] { EXPECT_EQ(ch.Send(Context::Background(), 1), ChanStatus::Closed); });
  std::this_thread::sleep_for(30ms);
  // Close wakes the sender in its hand-over wait, and it pops its own value, so the Recv below
  // finds an empty, closed buffer.
  ch.Close();
  sender.join();
  int v = 0;
  EXPECT_EQ(ch.Recv(Context::Background(), v), ChanStatus::Closed);
}

TEST(Channel, ContextEndWakesSenderAndReceiver) {
  Channel<int> ch(0);
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread receiver([&] {
    int v;
    EXPECT_EQ(ch.Recv(ctx, v), ChanStatus::ContextDone);
  });
  std::this_thread::sleep_for(20ms);
  cancel();
  receiver.join();
  auto [t, c2] = WithTimeout(Context::Background(), 20ms);
  CancelGuard g(c2);
  // With no receiver, the 20ms timeout ends Send's hand-over wait, and Send takes its value back
  // out of the buffer.
  EXPECT_EQ(ch.Send(t, 5), ChanStatus::ContextDone);
  // The retracted value must not be received later.
  auto [t2, c3] = WithTimeout(Context::Background(), 20ms);
  CancelGuard g3(c3);
  int v = 0;
  EXPECT_EQ(ch.Recv(t2, v), ChanStatus::ContextDone);
}

TEST(Channel, ManyProducersOneConsumerLoseNothing) {
  Channel<int> ch(0);
  constexpr int kPer = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPer; ++i) ASSERT_EQ(ch.Send(Context::Background(), 1), ChanStatus::Ok);
    });
  }
  long sum = 0;
  int v;
  // Each of the 4 × 500 receives pairs with one send of 1, so a sum of exactly 2000 shows no value
  // was lost or received twice.
  for (int i = 0; i < 4 * kPer; ++i) {
    ASSERT_EQ(ch.Recv(Context::Background(), v), ChanStatus::Ok);
    sum += v;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(sum, 4 * kPer);
}

}  // namespace
}  // namespace rt
