/*
 * Checks the wait curve against tables of expected seconds for two maxima, then checks
 * SigmoidBackoff in real time: a full first wait, a cancel during a wait, a context already ended,
 * the default logger against no logger, and that NewBackoff starts each object at zero. Only two
 * tests really wait, through the one-second first step; the others end their contexts first so
 * that many calls finish quickly.
 */
#include "tools/backoff/backoff.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tools/logging/testing/capturing_logger.hpp"

namespace backoff {
namespace {

using namespace std::chrono_literals;

// Waits by call number (the first call is call 1): each row covers calls first..last.
struct Plateau {
  int first;
  int last;
  std::chrono::seconds wait;
};

TEST(SigmoidWait, FollowsTheCurveOfBothMaximaForEveryCall) {
  struct Case {
    std::chrono::seconds max;
    std::vector<Plateau> rows;
  };
  const Case cases[] = {
      {15s,
       {{1, 10, 1s},
        {11, 12, 2s},
        {13, 13, 3s},
        {14, 14, 5s},
        {15, 15, 6s},
        {16, 16, 8s},
        {17, 17, 10s},
        {18, 18, 11s},
        {19, 19, 13s},
        {20, 21, 14s},
        {22, 89, 15s},
        {90, 200, 16s}}},
      {5s, {{1, 13, 1s}, {14, 15, 2s}, {16, 16, 3s}, {17, 18, 4s}, {19, 89, 5s}, {90, 200, 6s}}},
  };
  for (const Case& c : cases) {
    for (const Plateau& row : c.rows) {
      for (int call = row.first; call <= row.last; ++call) {
        // Call n has n - 1 earlier waits, hence call - 1 as the attempts argument; for a 15 s
        // maximum, call 16 passes 15, the midpoint, and expects 8 s.
        EXPECT_EQ(SigmoidWait(c.max, call - 1), row.wait) << "maximum " << c.max.count() << "s, call " << call;
      }
    }
  }
}

TEST(SigmoidWait, NamedCallsWaitAsTheCurveSays) {
  // 15/2 + 1 = 8.5 at the midpoint, truncated; from call 90 on 1 + e^-x is exactly 1.
  EXPECT_EQ(SigmoidWait(15s, 0), 1s);
  // Ten earlier waits: the exponent is 2.5, e^2.5 is about 12.18, and 15 / 13.18 + 1 is about
  // 2.14, truncated to 2 s.
  EXPECT_EQ(SigmoidWait(15s, 10), 2s);
  EXPECT_EQ(SigmoidWait(15s, 15), 8s);
  EXPECT_EQ(SigmoidWait(15s, 21), 15s);
  // At 88 earlier waits e^-36.5 is still above half of double's epsilon, so the denominator stays
  // just over 1 and the wait truncates to 15 s.
  EXPECT_EQ(SigmoidWait(15s, 88), 15s);
  EXPECT_EQ(SigmoidWait(15s, 89), 16s);
  EXPECT_EQ(SigmoidWait(5s, 89), 6s);
}

TEST(SigmoidBackoff, AFullFirstWaitIsOneSecondAndIsAnnounced) {
  auto log = std::make_shared<logging::testing::CapturingLogger>();
  SigmoidBackoff b(15s, {BackoffWithLogger(log)});
  const auto start = rt::Clock::now();
  auto st = b.BackoffRetry(rt::Context::Background());
  EXPECT_TRUE(st) << st.error().Message();
  // At least a full second passes, so the wait is not skipped while the context stays open.
  EXPECT_GE(rt::Clock::now() - start, 1s);
  EXPECT_EQ(b.Attempts(), 1);
  // Announced by the call itself: the record is there when it returns.
  auto records = log->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, logging::Level::Info);
  EXPECT_EQ(records[0].message, "Retrying in 1s\n");
}

TEST(SigmoidBackoff, ACancelDuringARealWaitEndsItWithTheWrappedContextError) {
  SigmoidBackoff b(15s, {BackoffWithLogger(nullptr)});
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  // The cancel fires at 300 ms, inside the first one-second wait; the jthread joins when it goes
  // out of scope.
  std::jthread canceller([c = cancel] {
    std::this_thread::sleep_for(300ms);
    c();
  });
  // The first wait is one second: only a wait cut short by the cancel reports an error.
  auto st = b.BackoffRetry(ctx);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "tools sigmoidBackoff BackoffRetry Done failed: context canceled");
  EXPECT_TRUE(st.error().Is(rt::Canceled()));
  // The attempt counts even though its wait was cut short, because the count rises before the wait
  // starts.
  EXPECT_EQ(b.Attempts(), 1);
}

TEST(SigmoidBackoff, AContextEndedBeforeTheCallFailsAtOnceAndStillCounts) {
  auto log = std::make_shared<logging::testing::CapturingLogger>();
  SigmoidBackoff b(100s, {BackoffWithLogger(log)});
  // A zero timeout ends the context by deadline, so the error text says deadline exceeded rather
  // than canceled.
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 0ms);
  cancel();
  const auto start = rt::Clock::now();
  for (int call = 1; call <= 100; ++call) {
    auto st = b.BackoffRetry(ctx);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "tools sigmoidBackoff BackoffRetry Done failed: context deadline exceeded");
  }
  // A hundred waits of up to 101 s each: had any of them waited, this would not hold.
  EXPECT_LT(rt::Clock::now() - start, 30s);
  EXPECT_EQ(b.Attempts(), 100);
  // Every wait is still announced; the last one is long enough to show minutes.
  auto records = log->Records();
  ASSERT_EQ(records.size(), 100u);
  bool last_seen = false;
  // The 100 calls cover 0 to 99 earlier waits; at 99 with a 100 s maximum the denominator is
  // exactly 1, so the wait is 101 s, shown as 1m41s.
  for (const auto& r : records) last_seen = last_seen || r.message == "Retrying in 1m41s\n";
  EXPECT_TRUE(last_seen);
}

TEST(SigmoidBackoff, TheDefaultLoggerAnnouncesOnStandardErrorAndNoLoggerStaysSilent) {
  struct Case {
    const char* name;
    std::vector<Option> options;
    bool announced;
  };
  const Case cases[] = {
      {"default logger", {}, true},
      {"no logger", {BackoffWithLogger(nullptr)}, false},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    {
      // Each case builds its own backoff inside the capture, so only that backoff's announcement
      // reaches the captured text.
      SigmoidBackoff b(15s, c.options);
      auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
      cancel();
      EXPECT_FALSE(b.BackoffRetry(ctx)) << c.name;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Retrying in 1s") != std::string::npos, c.announced) << c.name << ": " << err;
  }
}

TEST(NewBackoff, GivesAFreshCurveForEachSequence) {
  auto first = NewBackoff(5s, {BackoffWithLogger(nullptr)});
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  cancel();
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(first->BackoffRetry(ctx));
  auto second = NewBackoff(5s, {BackoffWithLogger(nullptr)});
  // A dynamic_cast to a reference throws unless the object is a SigmoidBackoff, so this also
  // checks what NewBackoff builds.
  EXPECT_EQ(dynamic_cast<SigmoidBackoff&>(*first).Attempts(), 20);
  EXPECT_EQ(dynamic_cast<SigmoidBackoff&>(*second).Attempts(), 0);
}

}  // namespace
}  // namespace backoff
