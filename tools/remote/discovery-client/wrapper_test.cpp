// The discovery wrapper: attempts, address lookups and their single loop, and the 502 answer
// when a module cannot be found before the context ends.
#include "tools/remote/discovery-client/wrapper.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "tests/support/fake_discovery.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/server-errors/service_error.hpp"

namespace remote::discovery_client {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeDiscovery;

constexpr char kPeer[] = "file-storage";
constexpr char kPeerUrl[] = "http://10.1.2.3:7000";
// The path the fake discovery service records for a lookup of the peer; Lookups counts GET
// requests on it.
const std::string kLookupPath = std::string("/api/v1/discovery/") + kPeer;

// Each test gets its own fake discovery service, capturing logger and wrapper, so lookup counts
// and log records never mix across tests.
struct WrapperFixture {
  FakeDiscovery discovery;
  std::shared_ptr<logging::testing::CapturingLogger> log = std::make_shared<logging::testing::CapturingLogger>();
  std::shared_ptr<DiscoveryWrapper> wrapper;

  explicit WrapperFixture(std::vector<DiscoveryOption> extra = {}) {
    auto client = NewClient(http_client::NewHTTPClientService(),
                            {.Name = "database-clickhouse", .DiscoveryAddress = discovery.Url()});
    // Appended after the test's own options, so this logger wins over any other logger option.
    extra.push_back(DiscoveryWithLogger(log));
    wrapper = NewDiscoveryWrapper(client, kPeer, extra);
  }
  std::size_t Lookups() const { return discovery.Requests("GET", kLookupPath).size(); }
};

// Three Do calls but one lookup: the first fills the cache, and the second and third are served
// from it.
TEST(DiscoveryWrapper, LooksTheAddressUpOnceAndKeepsIt) {
  WrapperFixture f;
  f.discovery.AddModule(kPeer, kPeerUrl);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    auto st = f.wrapper->Do(rt::Context::Background(), [&](const rt::Context&, const std::string& base) {
      seen.push_back(base);
      return CallbackResult{};
    });
    ASSERT_TRUE(st) << st.error().Message();
  }
  EXPECT_EQ(seen, std::vector<std::string>(3, kPeerUrl));
  EXPECT_EQ(f.Lookups(), 1u);
  EXPECT_EQ(f.wrapper->CachedBaseUrl(), kPeerUrl);
}

TEST(DiscoveryWrapper, AFinalFailureEndsAtOnceAndARetryableOneLooksUpAfterEachAttempt) {
  struct Case {
    const char* name;
    bool retry;
    int calls;
    std::size_t lookups;  // the first, then one after each retryable failure
  };
  // Final: one call, then the first lookup only. Retryable: three calls and four lookups, the
  // first from GetUrl plus one RestoreUrl after each failure.
  const Case cases[] = {
      {"final", false, 1, 1},
      {"retryable", true, 3, 4},
  };
  for (const Case& c : cases) {
    WrapperFixture f;
    f.discovery.AddModule(kPeer, kPeerUrl);
    int calls = 0;
    auto st = f.wrapper->Do(rt::Context::Background(), [&](const rt::Context&, const std::string&) {
      ++calls;
      return CallbackResult{.retry = c.retry, .err = rt::Error::New("peer said no")};
    });
    ASSERT_FALSE(st) << c.name;
    // Both cases end with the same chain: kAttemptsEnded wrapping the callback's error.
    EXPECT_EQ(st.error().Message(), "tools discovery_client DiscoveryWrapper Do failed: attempts ended: peer said no")
        << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(f.Lookups(), c.lookups) << c.name;
    auto records = f.log->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].level, logging::Level::Error);
    EXPECT_EQ(records[0].message, "tools discovery_client DiscoveryWrapper Do failed [0/3]: peer said no");
    if (c.retry) {
      EXPECT_TRUE(f.log->Contains("Do failed [2/3]: peer said no")) << f.log->Dump();
    }
  }
}

TEST(DiscoveryWrapper, ARetryWithoutErrorGoesAgainWithTheSameAddress) {
  WrapperFixture f;
  f.discovery.AddModule(kPeer, kPeerUrl);
  int calls = 0;
  auto st = f.wrapper->Do(rt::Context::Background(), [&](const rt::Context&, const std::string&) {
    ++calls;
    // Call 1 asks to go again without an error, and call 2 returns a plain success. Neither
    // triggers a lookup beyond the first.
    return CallbackResult{.retry = calls < 2};
  });
  EXPECT_TRUE(st);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(f.Lookups(), 1u);
}

TEST(DiscoveryWrapper, AModuleDiscoveryDoesNotKnowIsA502OnceTheContextEnds) {
  // With no module known, every lookup fails, so GetUrl keeps backing off until the 300 ms
  // deadline and the callback never runs.
  WrapperFixture f;  // the discovery service answers 404 for the peer
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 300ms);
  rt::CancelGuard guard(cancel);
  int calls = 0;
  auto st = f.wrapper->Do(ctx, [&](const rt::Context&, const std::string&) {
    ++calls;
    return CallbackResult{};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(
      st.error().Message(),
      "tools discovery_client DiscoveryWrapper Do getURL failed: tools discovery_client DiscoveryWrapper getURL "
      "restoreURL failed: tools discovery_client DiscoveryWrapper restoreURL BackoffRetry failed: [bad gateway] - "
      "Bad gateway: file-storage can't be reached, error: tools sigmoidBackoff BackoffRetry Done failed: context "
      "deadline exceeded");
  // Digs the 502 service error out from beneath the three wrappers in the message above.
  const auto* service_error = server_errors::FindServiceError(st.error());
  ASSERT_NE(service_error, nullptr);
  EXPECT_EQ(service_error->HttpCode, 502);
  EXPECT_EQ(service_error->Message, "file-storage can't be reached");
  EXPECT_TRUE(f.log->Contains("tools discovery_client restoreURL Discovery failed: ")) << f.log->Dump();
}

TEST(DiscoveryWrapper, ALookupLimitEndsTheLoopWithoutTheCallersContext) {
  // The caller's context has no deadline, so only the 200 ms lookup limit can end the loop;
  // without it this test would hang.
  WrapperFixture f({DiscoveryWithTimeout(200ms)});
  auto st = f.wrapper->Do(rt::Context::Background(),
                          [&](const rt::Context&, const std::string&) { return CallbackResult{}; });
  ASSERT_FALSE(st);
  ASSERT_NE(server_errors::FindServiceError(st.error()), nullptr);
  EXPECT_EQ(server_errors::FindServiceError(st.error())->HttpCode, 502);
}

TEST(DiscoveryWrapper, ConcurrentCallsShareOneLookupLoop) {
  WrapperFixture f;  // the peer is unknown at first: the lookup has to wait and go again
  constexpr int kCallers = 8;
  std::latch start(kCallers);
  std::atomic<int> served{0};
  std::vector<std::jthread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      // The latch releases all eight callers together, so their GetUrl calls overlap a single
      // running lookup.
      start.arrive_and_wait();
      auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 20s);
      rt::CancelGuard guard(cancel);
      auto st = f.wrapper->Do(ctx, [&](const rt::Context&, const std::string& base) {
        if (base == kPeerUrl) served.fetch_add(1);
        return CallbackResult{};
      });
      EXPECT_TRUE(st) << st.error().Message();
    });
  }
  // Once the first lookup has been answered "unknown", the peer registers.
  ASSERT_TRUE(f.discovery.WaitForCount("GET", kLookupPath, 1, 10s));
  f.discovery.AddModule(kPeer, kPeerUrl);
  callers.clear();  // joins
  EXPECT_EQ(served.load(), kCallers);
  // One loop: the unknown answer, then the one after the wait. A loop per caller would have
  // sent at least one lookup each.
  EXPECT_LE(f.Lookups(), 2u);
}

}  // namespace
}  // namespace remote::discovery_client
