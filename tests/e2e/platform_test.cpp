// The built binary as a member of the platform, against an in-process discovery service and
// the test broker:
// registration at start, deregistration at the end, retries while discovery is away, the
// heartbeat's re-registration, and the standalone mode without discovery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json.hpp>
#include <thread>

#include "tests/e2e/platform_fixture.hpp"
#include "tests/support/eventually.hpp"
#include "tools/telemetry/propagation.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kRegistration[] = "/api/module/v1/discovery";
constexpr char kOwnRecord[] = "/api/v1/discovery/database-clickhouse";
constexpr char kHeartbeat[] = "/api/module/v1/discovery/database-clickhouse";

// The value of `key` in the first log line on standard output that contains `marker`.
std::string LogField(const std::string& out, const std::string& marker, const std::string& key) {
  const auto at = out.find(marker);
  if (at == std::string::npos) return {};
  const auto line_start = out.rfind('\n', at) + 1;
  const auto line_end = out.find('\n', at);
  const std::string line = out.substr(line_start, line_end - line_start);
  const auto k = line.find(" " + key + "=");
  if (k == std::string::npos) return {};
  const auto v = k + key.size() + 2;
  return line.substr(v, line.find(' ', v) - v);
}

// Where the hook line of `component` stands in standard output (npos when absent).
std::size_t HookLine(const std::string& out, const std::string& component) {
  return out.find("for component: \\\"" + component + "\\\"");
}

TEST_F(PlatformService, RegistersAtStartAndDeregistersOnceAtTheEnd) {
  StartWithDiscovery();
  ASSERT_TRUE(WaitForStdout(kRegistrySuccess)) << child_->Stdout();

  auto posts = discovery_.Requests("POST", kRegistration);
  ASSERT_EQ(posts.size(), 1u);
  auto body = boost::json::parse(posts[0].body).as_object();
  EXPECT_EQ(body.at("front_url").as_string(), "");
  EXPECT_EQ(body.at("back_url").as_string(), back_url_);
  EXPECT_EQ(body.at("name").as_string(), "database-clickhouse");
  EXPECT_EQ(body.at("display_name").as_string(), "ClickHouse");
  EXPECT_EQ(body.at("type").as_string(), "plugin_sql");
  EXPECT_EQ(body.at("version").as_string(), "2.9.3");
  EXPECT_FALSE(body.contains("role_model"));
  EXPECT_EQ(discovery_.Requests("GET", kOwnRecord).size(), 1u);  // checked after registering

  // The registration continues the trace of the run: the one of its start-up records.
  auto sent = telemetry::ParseTraceparent(posts[0].headers.Get("traceparent"));
  ASSERT_TRUE(sent) << posts[0].headers.Get("traceparent");
  EXPECT_EQ(sent->TraceIdHex(), LogField(child_->Stdout(), "HTTP server listening on", "traceId"));

  TcpProbe probe(port_);
  ASSERT_TRUE(probe.Connected());
  EXPECT_THAT(Get(probe, "/api/module/v1/config"), HasSubstr("{\"DiscoveryID\":42,"));
  // The records carry the identifier once the logger is set up again after the registration,
  // which waits for the broker; requests are repeated until one is logged with it.
  // Each question waits for the line itself, so there is no pause between questions.
  const bool stamped = testsupport::Eventually(
      [&] {
        EXPECT_THAT(Get(probe, "/api/v1/info"), HasSubstr("database-clickhouse"));
        return WaitForStdout("instanceID=42", std::chrono::milliseconds(500));
      },
      20s, 0ms);
  ASSERT_TRUE(stamped) << child_->Stdout();
  EXPECT_EQ(LogField(child_->Stdout(), kRegistrySuccess, "instanceID"), "0");

  EXPECT_EQ(Terminate(), 0);
  auto deletes = discovery_.Requests("DELETE", kRegistration);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path, "/api/module/v1/discovery/42");
  // Deregistration comes first, then the HTTP server stops; no heartbeat follows.
  const std::string out = child_->Stdout();
  ASSERT_NE(HookLine(out, "serviceRegistry"), std::string::npos) << out;
  ASSERT_NE(HookLine(out, "httpServer"), std::string::npos) << out;
  EXPECT_LT(HookLine(out, "serviceRegistry"), HookLine(out, "httpServer"));
  auto all = discovery_.Requests();
  EXPECT_EQ(all.back().method, "DELETE");
}

TEST_F(PlatformService, SigtermWhileRegistrationRetriesDeregistersWithZeroAndEndsInOrder) {
  discovery_.SetRegisterStatus(500);
  StartWithDiscovery();
  ASSERT_TRUE(discovery_.WaitForCount("POST", kRegistration, 1, 20s));
  ASSERT_TRUE(WaitForStdout("Retrying in 1s")) << child_->Stdout();
  TcpProbe probe(port_);
  EXPECT_THAT(Get(probe, "/api/health-check"), HasSubstr("200 OK"));

  EXPECT_EQ(Terminate(), 0) << child_->Stderr();
  auto deletes = discovery_.Requests("DELETE", kRegistration);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path, "/api/module/v1/discovery/0");
  const std::string out = child_->Stdout();
  EXPECT_THAT(out, Not(HasSubstr(kRegistrySuccess)));
  ASSERT_NE(HookLine(out, "serviceRegistry"), std::string::npos) << out;
  EXPECT_LT(HookLine(out, "serviceRegistry"), HookLine(out, "httpServer"));
}

TEST_F(PlatformService, ADiscoveryServiceAwayAtStartIsJoinedWhenItReturnsWhileHealthChecksAreServed) {
  discovery_.Stop();
  StartWithDiscovery();
  TcpProbe probe(port_);
  ASSERT_TRUE(probe.Connected());
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(Get(probe, "/api/health-check"), HasSubstr("200 OK"));
    std::this_thread::sleep_for(1200ms);  // a registration attempt fails meanwhile
  }
  EXPECT_THAT(child_->Stdout() + child_->Stderr(), Not(HasSubstr(kRegistrySuccess)));
  discovery_.Start();
  ASSERT_TRUE(WaitForStdout(kRegistrySuccess, 30s)) << child_->Stdout();
  EXPECT_THAT(Get(probe, "/api/health-check"), HasSubstr("200 OK"));
  // The first attempt after its return succeeded.
  EXPECT_EQ(discovery_.Requests("POST", kRegistration).size(), 1u);
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(PlatformService, AHeartbeatTheServiceDoesNotKnowRegistersAgainAndKeepsTheFirstIdentifier) {
  StartWithDiscovery();
  ASSERT_TRUE(WaitForStdout(kRegistrySuccess)) << child_->Stdout();
  // Discovery forgets the module before the first heartbeat (30 s after registering).
  discovery_.Forget("database-clickhouse");
  discovery_.SetIdentifier(99);
  ASSERT_TRUE(discovery_.WaitForCount("POST", kRegistration, 2, 45s));
  ASSERT_TRUE(discovery_.WaitForCount("GET", kOwnRecord, 2, 10s));
  auto all = discovery_.Requests();
  std::vector<std::string> lines;
  for (const auto& r : all) lines.push_back(r.method + " " + r.path);
  EXPECT_THAT(lines, ::testing::ElementsAre("POST /api/module/v1/discovery", std::string("GET ") + kOwnRecord,
                                            std::string("PUT ") + kHeartbeat, "POST /api/module/v1/discovery",
                                            std::string("GET ") + kOwnRecord));
  // The refused heartbeat is in the log; the module keeps its first identifier.
  ASSERT_TRUE(WaitForStdout("Status=404 Not Found | Method=PUT | URL=" + discovery_.Url() + kHeartbeat))
      << child_->Stdout();
  TcpProbe probe(port_);
  EXPECT_THAT(Get(probe, "/api/module/v1/config"), HasSubstr("{\"DiscoveryID\":42,"));
  EXPECT_EQ(Terminate(), 0);
  EXPECT_EQ(discovery_.Requests("DELETE", kRegistration).at(0).path, "/api/module/v1/discovery/42");
}

TEST_F(RunningService, WithoutDiscoveryTheServiceServesAloneAndSaysSo) {
  Start();  // discovery.url is the empty text
  ASSERT_TRUE(WaitForStdout("running without discovery")) << child_->Stdout();
  TcpProbe probe(port_);
  EXPECT_THAT(Get(probe, "/api/health-check"), HasSubstr("200 OK"));
  EXPECT_THAT(Get(probe, "/api/module/v1/config"), HasSubstr("\"discovery\":{\"url\":\"\"}"));
  child_->Signal(SIGTERM);
  EXPECT_EQ(child_->Wait(15s), 0);
  const std::string out = child_->Stdout();
  EXPECT_THAT(out, Not(HasSubstr("Retrying in")));
  EXPECT_THAT(out, Not(HasSubstr("serviceRegistry")));
  EXPECT_THAT(out, Not(HasSubstr(kRegistrySuccess)));
}

}  // namespace
}  // namespace e2e
