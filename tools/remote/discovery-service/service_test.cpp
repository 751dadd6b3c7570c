// Registration and heartbeat against an in-process discovery service, with a heartbeat
// interval short enough for a test.
#include "tools/remote/discovery-service/service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tests/support/fake_discovery.hpp"
#include "tools/logging/testing/capturing_logger.hpp"

namespace remote::discovery_service {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeDiscovery;
using testsupport::RecordedRequest;

// Both paths end with the Name given to NewClient in Fixture, so a change to that name must also
// change them. The first is the GET that checks the module's own record; the second is the
// heartbeat PUT.
constexpr char kOwnRecord[] = "/api/v1/discovery/database-clickhouse";
constexpr char kHeartbeatPath[] = "/api/module/v1/discovery/database-clickhouse";

struct Fixture {
  FakeDiscovery discovery;
  std::shared_ptr<logging::testing::CapturingLogger> log = std::make_shared<logging::testing::CapturingLogger>();
  std::shared_ptr<Service> service;

  // Each test gets its own fake discovery service and capturing logger. The service reaches the
  // fake through a real HTTP client.
  explicit Fixture(std::chrono::milliseconds heartbeat = 100ms) {
    auto client = discovery_client::NewClient(
        http_client::NewHTTPClientService(),
        {.BackURL = "http://127.0.0.1:6051", .Name = "database-clickhouse", .DiscoveryAddress = discovery.Url()});
    service = NewService(client, heartbeat, log);
  }
  RegisterParams Params() const { return {.Address = discovery.Url(), .RoleModel = std::nullopt}; }
};

// Gives the "METHOD path" form that the order checks compare, for example "PUT " followed by
// kHeartbeatPath.
std::string Line(const RecordedRequest& r) { return r.method + " " + r.path; }

TEST(RegistrationService, RegistersChecksItsOwnRecordAndKeepsItAlive) {
  Fixture f;
  auto id = f.service->Register(rt::Context::Background(), f.Params());
  ASSERT_TRUE(id) << id.error().Message();
  // The test expects the fake to answer the first registration with 42.
  EXPECT_EQ(*id, 42u);
  auto seen = f.discovery.Requests();
  ASSERT_GE(seen.size(), 2u);
  // Registration comes first, and the check of the own record follows it before any heartbeat.
  EXPECT_EQ(Line(seen[0]), "POST /api/module/v1/discovery");
  EXPECT_EQ(Line(seen[1]), std::string("GET ") + kOwnRecord);
  // Three PUTs at a 100ms interval show that the heartbeat repeats, not that it merely fires once.
  ASSERT_TRUE(f.discovery.WaitForCount("PUT", kHeartbeatPath, 3, 10s));
  EXPECT_TRUE(f.log->Records().empty()) << f.log->Dump();  // successful heartbeats say nothing
}

TEST(RegistrationService, AtTheEndOneDeleteIsSentAndNoHeartbeatFollowsIt) {
  // A 50ms interval makes the 300ms sleep below span six intervals.
  Fixture f(50ms);
  ASSERT_TRUE(f.service->Register(rt::Context::Background(), f.Params()));
  ASSERT_TRUE(f.discovery.WaitForCount("PUT", kHeartbeatPath, 2, 10s));
  EXPECT_TRUE(f.service->Deregister(rt::Context::Background(), f.discovery.Url(), 42));
  std::this_thread::sleep_for(300ms);  // six intervals in which a heartbeat would have gone out
  auto seen = f.discovery.Requests();
  std::vector<std::string> after_delete;
  int deletes = 0;
  for (const auto& r : seen) {
    // The push comes before the count, so the DELETE itself is not collected; only requests after
    // it are.
    if (deletes > 0) after_delete.push_back(Line(r));
    if (r.method == "DELETE") {
      ++deletes;
      EXPECT_EQ(r.path, "/api/module/v1/discovery/42");
    }
  }
  EXPECT_EQ(deletes, 1);
  // The streamed message is evaluated only when the expectation fails, so front() is reached only
  // when the vector is non-empty.
  EXPECT_TRUE(after_delete.empty()) << after_delete.front();
}

TEST(RegistrationService, AHeartbeatAnsweredNotRegisteredRegistersAgainInTheSameTick) {
  // Both statuses are expected to mean "not registered", each with its own fixture.
  for (int status : {404, 400}) {
    // 300ms leaves room for the PUT, the POST and the GET of one tick to land between two
    // heartbeats.
    Fixture f(300ms);
    ASSERT_TRUE(f.service->Register(rt::Context::Background(), f.Params()));
    f.discovery.SetHeartbeatStatus(status);
    f.discovery.SetIdentifier(99);  // what a new registration would be given
    ASSERT_TRUE(f.discovery.WaitForCount("POST", "/api/module/v1/discovery", 2, 10s));
    ASSERT_TRUE(f.discovery.WaitForCount("GET", kOwnRecord, 2, 10s));
    f.discovery.SetHeartbeatStatus(0);
    // The second registration directly follows a heartbeat, and the check of the own record
    // follows it, before any other heartbeat.
    auto seen = f.discovery.Requests();
    std::size_t second = 0;
    for (std::size_t i = 0, posts = 0; i < seen.size(); ++i) {
      // second ends as the index of the second POST, the re-registration.
      if (seen[i].method == "POST" && ++posts == 2) second = i;
    }
    // The first request is the first POST, so a second POST at index 0 is impossible. This check
    // also keeps seen[second - 1] in range.
    ASSERT_GT(second, 0u);
    ASSERT_LT(second + 1, seen.size());
    EXPECT_EQ(Line(seen[second - 1]), std::string("PUT ") + kHeartbeatPath) << status;
    EXPECT_EQ(Line(seen[second + 1]), std::string("GET ") + kOwnRecord) << status;
    EXPECT_TRUE(f.log->Records().empty()) << f.log->Dump();
    // Stops this round's heartbeat before the next status builds a new fixture.
    f.service->Deregister(rt::Context::Background(), f.discovery.Url(), 42);
  }
}

TEST(RegistrationService, AFailingHeartbeatIsOnlyAWarning) {
  Fixture f;
  ASSERT_TRUE(f.service->Register(rt::Context::Background(), f.Params()));
  // 500 is a failure that does not mean "not registered", so it must not trigger a new
  // registration.
  f.discovery.SetHeartbeatStatus(500);
  ASSERT_TRUE(f.discovery.WaitForCount("PUT", kHeartbeatPath, 3, 10s));
  f.service->Deregister(rt::Context::Background(), f.discovery.Url(), 42);
  EXPECT_EQ(f.discovery.Requests("POST", "/api/module/v1/discovery").size(), 1u);  // no new registration
  auto records = f.log->Records();
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) {
    EXPECT_EQ(r.level, logging::Level::Warning);
    EXPECT_EQ(r.message, "discovery_client client Register heartbeat failed: heartbeat failed");
  }
}

TEST(RegistrationService, ADiscoveryServiceThatIsDownAtFirstIsRegisteredAtOnceWhenItReturns) {
  Fixture f;
  f.discovery.Stop();
  // Starts as a failure so that a Register call that never finished cannot pass as success.
  rt::Result<std::uint64_t> id = rt::Fail("not yet");
  // Register blocks while it retries, so it runs on its own thread while the test restarts the
  // fake.
  std::jthread registering([&] { id = f.service->Register(rt::Context::Background(), f.Params()); });
  // Two waits of a second each have been announced: the service is tried while down.
  auto announced = [&] {
    auto records = f.log->Records();
    // Counts exact messages, including their trailing newline.
    return std::count_if(records.begin(), records.end(), [](const auto& r) { return r.message == "Retrying in 1s\n"; });
  };
  (void)testsupport::Eventually([&] { return announced() >= 2; });
  ASSERT_TRUE(f.log->Contains("Retrying in 1s\n"));
  f.discovery.Start();
  registering.join();
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(*id, 42u);
  // The first attempt after the return succeeds.
  EXPECT_EQ(f.discovery.Requests("POST", "/api/module/v1/discovery").size(), 1u);
  f.service->Deregister(rt::Context::Background(), f.discovery.Url(), *id);
}

TEST(RegistrationService, RetriesEndWithTheContextAndEachCauseNamesItself) {
  struct Case {
    const char* name;
    int register_status;
    bool reports_registered;
    std::string want_prefix;
    std::size_t min_posts;
  };
  const Case cases[] = {
      {"refused", 500, true, "discovery_service service register BackoffRetry failed: ", 2},
      {"accepted but never reported", 200, false,
       "discovery_service service register HealthCheck failed: please, check back_url: ", 2},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.discovery.SetRegisterStatus(c.register_status);
    f.discovery.SetReportsRegistered(c.reports_registered);
    // The 1500ms deadline ends the retries, which is why both messages end in "context deadline
    // exceeded".
    auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 1500ms);
    rt::CancelGuard guard(cancel);
    auto id = f.service->Register(ctx, f.Params());
    ASSERT_FALSE(id) << c.name;
    // The message names the failing step in its prefix, followed by the text of the backoff loop.
    EXPECT_EQ(id.error().Message(),
              c.want_prefix + "tools sigmoidBackoff BackoffRetry Done failed: context deadline exceeded")
        << c.name;
    EXPECT_GE(f.discovery.Requests("POST", "/api/module/v1/discovery").size(), c.min_posts) << c.name;
    EXPECT_TRUE(f.log->Contains(id.error().Message())) << c.name;  // logged at error level too
    // Nothing was started: no heartbeat follows.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(f.discovery.Requests("PUT", kHeartbeatPath).empty()) << c.name;
    // Withdrawing a registration that never succeeded sends the identifier 0.
    EXPECT_TRUE(f.service->Deregister(rt::Context::Background(), f.discovery.Url(), 0));
    // at(0) throws if no DELETE was recorded, which fails the test.
    EXPECT_EQ(f.discovery.Requests("DELETE", "/api/module/v1/discovery/").at(0).path, "/api/module/v1/discovery/0");
  }
}

TEST(RegistrationService, AnUnansweredDeregistrationIsLogged) {
  Fixture f;
  const std::string url = f.discovery.Url();
  f.discovery.Stop();
  // false is the result when the DELETE got no answer.
  EXPECT_FALSE(f.service->Deregister(rt::Context::Background(), url, 42));
  EXPECT_TRUE(f.log->Contains("discovery_service service Deregister Deregister failed")) << f.log->Dump();
}

}  // namespace
}  // namespace remote::discovery_service
