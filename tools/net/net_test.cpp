/*
 * Tests for the context-aware primitives: Wait against a socket pair, Resolve for numeric and
 * named hosts, and Dial toward a documentation address that never answers. Each case checks which
 * error kind comes back: the context's Canceled or DeadlineExceeded, or the package's own
 * IoTimeout. The Dial cases also check that messages begin with the dialed address.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "tools/net/dial.hpp"
#include "tools/net/resolve.hpp"
#include "tools/net/wait.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;

// Upper bound for waits that only guard against a hang; never a performance assertion.
constexpr auto kHangGuard = 10s;

TEST(Wait, EndsOnReadinessContextEndOrDeadlineWhicheverComesFirst) {
  enum class Outcome { kReady, kCanceled, kDeadlineExceeded, kIoTimeout };
  struct Case {
    const char* name;
    bool data_waiting;
    bool cancel_before;
    std::chrono::milliseconds ctx_timeout;  // 0: none
    std::chrono::milliseconds deadline;     // 0: none
    Outcome outcome;
  };
  // The second case has data waiting and a cancelled context yet expects Canceled, so Wait must
  // check the context before readiness. The fourth case has a 5000ms context and a 50ms own
  // deadline, and expects IoTimeout rather than DeadlineExceeded.
  const Case cases[] = {
      {"ready at once", true, false, 0ms, 0ms, Outcome::kReady},
      {"an ended context wins over readiness", true, true, 0ms, 0ms, Outcome::kCanceled},
      {"context deadline", false, false, 50ms, 0ms, Outcome::kDeadlineExceeded},
      {"own deadline before the context's", false, false, 5000ms, 50ms, Outcome::kIoTimeout},
      {"cancelled context", false, true, 0ms, 0ms, Outcome::kCanceled},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh socket pair for each case, so data written in one case never makes the next one
    // ready.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Socket a(pair[0]), b(pair[1]);
    if (tc.data_waiting) {
      ASSERT_EQ(::write(b.Get(), "x", 1), 1);
    }
    // A positive ctx_timeout gives a context with a deadline of its own; otherwise the context can
    // only be cancelled.
    auto [ctx, cancel] = tc.ctx_timeout.count() > 0 ? rt::WithTimeout(rt::Context::Background(), tc.ctx_timeout)
                                                    : rt::WithCancel(rt::Context::Background());
    rt::CancelGuard guard(cancel);
    if (tc.cancel_before) cancel();
    std::optional<rt::TimePoint> deadline;
    // Wait takes an absolute time point; an empty optional leaves the context as the only bound.
    if (tc.deadline.count() > 0) deadline = rt::Clock::now() + tc.deadline;
    auto st = Wait(ctx, a.Get(), POLLIN, deadline);
    switch (tc.outcome) {
      case Outcome::kReady:
        EXPECT_TRUE(st);
        break;
      case Outcome::kCanceled:
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Is(rt::Canceled())) << st.error().Message();
        break;
      case Outcome::kDeadlineExceeded:
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Is(rt::DeadlineExceeded())) << st.error().Message();
        break;
      case Outcome::kIoTimeout:
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Is(IoTimeout())) << st.error().Message();
        break;
    }
  }
}

TEST(Wait, ACancelFromAnotherThreadWakesABlockedWait) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Socket a(pair[0]), b(pair[1]);
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  // The cancel comes from another thread 20ms later, while Wait already blocks, so the wait must
  // wake up instead of running to kHangGuard.
  std::jthread canceller([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto st = Wait(ctx, a.Get(), POLLIN, rt::Clock::now() + kHangGuard);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(rt::Canceled())) << st.error().Message();
}

TEST(Resolve, NumericAddressesAndNamesResolveUnderALiveContext) {
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  rt::CancelGuard guard(cancel);
  struct Case {
    std::string host;
    int family;
  };
  // localhost may resolve to IPv4 or IPv6 first, so its family is not checked (0).
  for (const Case& c : {Case{"127.0.0.1", AF_INET}, Case{"::1", AF_INET6}, Case{"localhost", 0}}) {
    auto r = Resolve(ctx, c.host, 80, Purpose::kConnect);
    ASSERT_TRUE(r) << c.host << ": " << r.error().Message();
    ASSERT_FALSE(r->empty()) << c.host;
    if (c.family != 0) {
      EXPECT_EQ(r->front().family, c.family) << c.host;
    }
    for (const Endpoint& e : *r) {
      // The port is read from the family's own address structure and converted from network byte
      // order; every endpoint must carry port 80.
      const std::uint16_t port = e.family == AF_INET
                                     ? ntohs(reinterpret_cast<const sockaddr_in*>(e.Address())->sin_port)
                                     : ntohs(reinterpret_cast<const sockaddr_in6*>(e.Address())->sin6_port);
      EXPECT_EQ(port, 80) << c.host;
    }
  }
}

TEST(Resolve, AnEndedContextAnswersWithItsErrorBeforeAnyLookup) {
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  cancel();
  // A name and a numeric address both fail with Canceled, because the context check comes before
  // either kind of lookup.
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    auto r = Resolve(ctx, host, 80, Purpose::kConnect);
    ASSERT_FALSE(r) << host;
    EXPECT_TRUE(r.error().Is(rt::Canceled())) << host << ": " << r.error().Message();
  }
}

TEST(Dial, ACallerThatGaveUpGetsItsOwnErrorNamedWithTheAddress) {
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  cancel();
  // 192.0.2.0/24 is reserved for documentation: the connect stays pending until the wait ends.
  auto s = Dial(ctx, "192.0.2.1", 9, kHangGuard);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(rt::Canceled())) << s.error().Message();
  // rfind starting at 0 matches only when the message begins with the prefix.
  EXPECT_EQ(s.error().Message().rfind("dial 192.0.2.1:9", 0), 0u) << s.error().Message();
}

TEST(Dial, ItsOwnTimeLimitIsReportedAsAConnectTimeout) {
  // A live context with a 30ms dial limit: the error is Dial's own connect-timeout text, built as
  // a new error, so it must not match DeadlineExceeded.
  auto s = Dial(rt::Context::Background(), "192.0.2.1", 9, 30ms);
  ASSERT_FALSE(s);
  // Without a route the kernel may refuse at once; both name the address.
  EXPECT_EQ(s.error().Message().rfind("dial 192.0.2.1:9: ", 0), 0u) << s.error().Message();
  EXPECT_FALSE(s.error().Is(rt::DeadlineExceeded()));
}

}  // namespace
}  // namespace net
