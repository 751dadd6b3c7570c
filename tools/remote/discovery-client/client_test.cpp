// The discovery client against an in-process discovery service: every operation, its
// request, its record and its failures.
#include "tools/remote/discovery-client/client.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tests/support/fake_discovery.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/remote/discovery-client/errors.hpp"

namespace remote::discovery_client {
namespace {

using testsupport::FakeDiscovery;
using testsupport::RecordingServer;

// A fixed module identity; only DiscoveryAddress varies, and the registration test expects these
// exact values in the POST body.
Config Identity(const std::string& discovery_url) {
  return {.FrontURL = "",
          .BackURL = "http://127.0.0.1:6051",
          .Name = "database-clickhouse",
          .DisplayName = "ClickHouse",
          .Type = "plugin_sql",
          .DiscoveryAddress = discovery_url,
          .Version = "2.9.3"};
}

struct Fixture {
  FakeDiscovery discovery;
  std::shared_ptr<logging::testing::CapturingLogger> log = std::make_shared<logging::testing::CapturingLogger>();
  // Members are built in order, so the fake service is running and its URL known before the client
  // is made against it, logging into log.
  std::shared_ptr<Client> client =
      NewClient(http_client::NewHTTPClientService(), Identity(discovery.Url()), {ClientWithLogger(log)});
};

// A discovery service that answers everything with one status.
RecordingServer AnswerEverything(int status, std::string body = "{\"uuid\":5}") {
  // Every method and path gets the same status and body, which lets one case pin Register,
  // DiscoveryList or GetGeneralMetrics to a chosen answer.
  return RecordingServer([status, body](web::Ctx& c) { c.JSON(status, body); });
}

// Starts a server only to learn a free URL and then stops it, so requests to the returned URL find
// nothing listening and fail at the transport.
std::string Unreachable() {
  RecordingServer gone([](web::Ctx&) {});
  std::string url = gone.Url();
  gone.Stop();
  return url;
}

TEST(DiscoveryClient, RegisterPostsTheModuleIdentityAndGetsTheIdentifier) {
  Fixture f;
  // The fake service answers the registration with identifier 42.
  auto result = f.client->Register(rt::Context::Background(), f.discovery.Url(), std::nullopt);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.id, 42u);
  auto posts = f.discovery.Requests("POST", "/api/module/v1/discovery");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/api/module/v1/discovery");
  EXPECT_EQ(posts[0].headers.Get("Content-Type"), "application/json");
  // With no role model the role_model key is absent, and the keys follow the order of the Request
  // fields.
  EXPECT_EQ(posts[0].body,
            "{\"front_url\":\"\",\"back_url\":\"http://127.0.0.1:6051\",\"version\":\"2.9.3\",\"name\":\"database-"
            "clickhouse\",\"display_name\":\"ClickHouse\",\"type\":\"plugin_sql\"}");
  // The debug line shows the full registration URL built from the address passed in.
  EXPECT_TRUE(f.log->Contains("tools: Trying to register in service discovery with url: " + f.discovery.Url() +
                              "/api/module/v1/discovery"));
}

TEST(DiscoveryClient, RegisterSendsARoleModelWhenGivenOne) {
  Fixture f;
  RoleModel roles{.Name = {{.Region = "en", .Value = "ClickHouse"}},
                  .Groups = {{.Name = {{.Region = "en", .Value = "Read"}},
                              .Rights = {{.Name = {{.Region = "en", .Value = "query"}}, .Code = 3}},
                              .FullAccessRightCode = 9}},
                  .DefaultAdministratorCodes = {1, 2},
                  .DefaultAnalyticCodes = {3},
                  .DefaultUserCodes = {},
                  .ModuleAccess = true};
  ASSERT_TRUE(f.client->Register(rt::Context::Background(), f.discovery.Url(), roles).ok);
  // The body is parsed rather than compared as text, so only the role model's values are checked,
  // not key order or spacing.
  auto body = boost::json::parse(f.discovery.Requests("POST", "/api/module/v1/discovery").at(0).body).as_object();
  const auto& sent = body.at("role_model").as_object();
  EXPECT_EQ(sent.at("name").as_array().at(0).as_object().at("value").as_string(), "ClickHouse");
  EXPECT_EQ(sent.at("groups").as_array().at(0).as_object().at("full_access_right_code").as_int64(), 9);
  EXPECT_EQ(
      sent.at("groups").as_array().at(0).as_object().at("rights").as_array().at(0).as_object().at("code").as_int64(),
      3);
  EXPECT_EQ(sent.at("default_administrator_codes").as_array().size(), 2u);
  // An empty code list is still sent as an empty array rather than left out.
  EXPECT_TRUE(sent.at("default_user_codes").as_array().empty());
  EXPECT_TRUE(sent.at("module_access").as_bool());
}

TEST(DiscoveryClient, RegisterIsOkOnlyForTwoHundred) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::uint64_t id;
    bool logged;
  };
  // Each case gets its own server and logger, so a log line from one case cannot satisfy another.
  const Case cases[] = {
      {201, "{\"uuid\":5}", false, 5, false},  // decoded, yet not ok
      {500, "{\"uuid\":5}", false, 0, false},
      {200, "not json", false, 0, true},
  };
  for (const Case& c : cases) {
    RecordingServer discovery = AnswerEverything(c.status, c.body);
    auto log = std::make_shared<logging::testing::CapturingLogger>();
    auto client = NewClient(http_client::NewHTTPClientService(), Identity(discovery.Url()), {ClientWithLogger(log)});
    auto result = client->Register(rt::Context::Background(), discovery.Url(), std::nullopt);
    EXPECT_EQ(result.ok, c.ok) << c.status;
    EXPECT_EQ(result.id, c.id) << c.status;
    // Only the undecodable 200 logs; the 201 and 500 answers return without a log line.
    EXPECT_EQ(log->Contains("tools discovery_client client Register Post failed: "), c.logged) << log->Dump();
  }
  Fixture f;
  // The unreachable address is passed per call, so the fixture's client is reused for the
  // transport failure.
  const std::string down = Unreachable();
  auto result = f.client->Register(rt::Context::Background(), down, std::nullopt);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.id, 0u);
  // Two wordings of the transport error are accepted.
  EXPECT_TRUE(f.log->Contains("tools discovery_client client Register Post failed: tools logger NewTransport") ||
              f.log->Contains("tools discovery_client client Register Post failed: dial"))
      << f.log->Dump();
}

TEST(DiscoveryClient, DeregisterIsFalseOnlyWithoutAnAnswer) {
  Fixture f;
  EXPECT_TRUE(f.client->Deregister(rt::Context::Background(), f.discovery.Url(), 42));
  auto deletes = f.discovery.Requests("DELETE", "/api/module/v1/discovery/");
  ASSERT_EQ(deletes.size(), 1u);
  // The DELETE path ends in the decimal identifier and, though the body is empty, still carries
  // the JSON header.
  EXPECT_EQ(deletes[0].path, "/api/module/v1/discovery/42");
  EXPECT_EQ(deletes[0].headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(deletes[0].body, "");

  RecordingServer refusing = AnswerEverything(404, "{}");
  // A 404 answer still counts as done, only warned about with its status text, and identifier 0 is
  // sent as /0.
  EXPECT_TRUE(f.client->Deregister(rt::Context::Background(), refusing.Url(), 0));
  EXPECT_TRUE(
      f.log->Contains("tools discovery_client client Deregister failed: discovery-client Goodbye - unexpected response "
                      "status: 404 Not Found"));
  EXPECT_EQ(refusing.Requests().at(0).path, "/api/module/v1/discovery/0");

  // Only an unreachable address yields false.
  EXPECT_FALSE(f.client->Deregister(rt::Context::Background(), Unreachable(), 42));
  EXPECT_TRUE(f.log->Contains("tools discovery_client client Deregister Delete failed: ")) << f.log->Dump();
}

TEST(DiscoveryClient, HeartbeatJudgesTheStatus) {
  struct Case {
    int status;
    const rt::Error* want;  // nullptr: success
  };
  // 400 and 404 both mean the module is not registered; any other non-200 status, here 401 and
  // 500, is the generic heartbeat failure.
  const Case cases[] = {
      {200, nullptr},
      {404, &ErrServiceNotRegistered()},
      {400, &ErrServiceNotRegistered()},
      {500, &ErrHeartbeatFailed()},
      {401, &ErrHeartbeatFailed()},
  };
  for (const Case& c : cases) {
    // A fresh fixture per case keeps exactly one PUT in the fake's record.
    Fixture f;
    f.discovery.SetHeartbeatStatus(c.status);
    auto st = f.client->Heartbeat(rt::Context::Background());
    auto puts = f.discovery.Requests("PUT", "/api/module/v1/discovery/");
    ASSERT_EQ(puts.size(), 1u);
    // The heartbeat path ends in the module's configured name.
    EXPECT_EQ(puts[0].path, "/api/module/v1/discovery/database-clickhouse");
    if (c.want == nullptr) {
      EXPECT_TRUE(st) << c.status;
    } else {
      ASSERT_FALSE(st) << c.status;
      // Errors are compared with Is against the shared error values, not by message.
      EXPECT_TRUE(st.error().Is(*c.want)) << c.status << ": " << st.error().Message();
    }
  }
  // Without a logger option the failure is seen only in the returned status, wrapped under the Put
  // failure prefix.
  auto down = NewClient(http_client::NewHTTPClientService(), Identity(Unreachable()));
  auto st = down->Heartbeat(rt::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("tools discovery_client client heartbeat Put failed: "))
      << st.error().Message();
}

TEST(DiscoveryClient, DiscoveryFindsAModuleByItsCleanedName) {
  Fixture f;
  f.discovery.AddModule("file-storage", "http://10.0.0.5:7000");
  // The name is cleaned before sending and reaches the fake as /api/v1/discovery/file-storage,
  // checked below.
  auto found = f.client->Discovery(rt::Context::Background(), "x/../file-storage/");
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->BackURL, "http://10.0.0.5:7000");
  EXPECT_EQ(found->Name, "file-storage");
  // The fake gives the added module identifier 7 and a fixed creation date.
  EXPECT_EQ(found->ID, 7u);
  EXPECT_EQ(found->CreateDate, "2024-01-02T03:04:05Z");
  EXPECT_EQ(f.discovery.Requests().back().path, "/api/v1/discovery/file-storage");

  auto missing = f.client->Discovery(rt::Context::Background(), "nobody");
  ASSERT_FALSE(missing);
  // A 404 is reported with its status text and is not wrapped in the Get failure message.
  EXPECT_EQ(missing.error().Message(),
            "tools discovery_client Discovery failed: unexpected response status: 404 Not Found");

  const std::size_t sent = f.discovery.Requests().size();
  auto empty = f.client->Discovery(rt::Context::Background(), "");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().Is(ErrEmptyServiceName()));
  // Counting requests before and after shows an empty name is refused without contacting the
  // service.
  EXPECT_EQ(f.discovery.Requests().size(), sent);  // nothing was sent

  auto down = NewClient(http_client::NewHTTPClientService(), Identity(Unreachable()));
  auto failed = down->Discovery(rt::Context::Background(), "file-storage");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("tools discovery_client Discovery Get failed: "));
}

TEST(DiscoveryClient, DiscoveryListSendsOnlyTheSetParametersInKeyOrder) {
  Fixture f;
  auto list =
      f.client->DiscoveryList(rt::Context::Background(), {.Type = {"plugin_sql", "plugin_file"}, .HasFrontUrl = false});
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_EQ(list->Total, 0);
  // The type pairs are added before has_front_url, yet the raw query lists keys sorted; a set
  // false is sent, while zero Limit and Offset are left out.
  EXPECT_EQ(f.discovery.Requests().back().raw_query, "has_front_url=false&type=plugin_sql&type=plugin_file");

  ASSERT_TRUE(f.client->DiscoveryList(rt::Context::Background(),
                                      {.Offset = 20, .Limit = 10, .OrderBy = "name", .OrderDirection = "desc"}));
  // All four paging fields are sent when non-zero, again sorted by key.
  EXPECT_EQ(f.discovery.Requests().back().raw_query, "limit=10&offset=20&order_by=name&order_direction=desc");

  RecordingServer failing = AnswerEverything(503, "{}");
  auto client = NewClient(http_client::NewHTTPClientService(), Identity(failing.Url()));
  auto st = client->DiscoveryList(rt::Context::Background(), {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "tools discovery_client client DiscoveryList failed: unexpected response status: 503 Service Unavailable");
  // A default request sends no query string at all.
  EXPECT_EQ(failing.Requests().at(0).raw_query, "");
}

TEST(DiscoveryClient, HealthCheckTellsWhetherTheServiceKnowsTheModule) {
  Fixture f;
  // Before registering, the fake does not know this module, so the check is false; after Register
  // it is true.
  EXPECT_FALSE(f.client->HealthCheckMe(rt::Context::Background()));
  ASSERT_TRUE(f.client->Register(rt::Context::Background(), f.discovery.Url(), std::nullopt).ok);
  EXPECT_TRUE(f.client->HealthCheckMe(rt::Context::Background()));
  EXPECT_EQ(f.discovery.Requests().back().path, "/api/v1/discovery/database-clickhouse");
  EXPECT_FALSE(f.client->HealthCheck(rt::Context::Background(), "file-storage"));
  // A non-200 health answer logs nothing, so the Register debug line is the only record.
  EXPECT_TRUE(f.log->Records().size() == 1u) << f.log->Dump();  // only the debug line of Register

  // The shared logger is passed so the transport failure's warning lands in the same record list.
  auto down = NewClient(http_client::NewHTTPClientService(), Identity(Unreachable()), {ClientWithLogger(f.log)});
  EXPECT_FALSE(down->HealthCheck(rt::Context::Background(), "file-storage"));
  auto last = f.log->Records().back();
  EXPECT_EQ(last.level, logging::Level::Warning);
  EXPECT_TRUE(
      last.message.starts_with("tools discovery_client client HealthCheck(file-storage) failed during request "
                               "discovery: "))
      << last.message;
}

TEST(DiscoveryClient, GetGeneralMetricsReturnsTheWholeBody) {
  Fixture f;
  auto metrics = f.client->GetGeneralMetrics(rt::Context::Background());
  ASSERT_TRUE(metrics) << metrics.error().Message();
  // The metrics body is returned exactly as received, trailing newline included.
  EXPECT_EQ(*metrics, "discovery_modules 1\n");
  RecordingServer failing = AnswerEverything(500, "{}");
  auto client = NewClient(http_client::NewHTTPClientService(), Identity(failing.Url()));
  // A failing status is reported with its status text under the GetMetrics prefix instead of
  // returning the body.
  auto st = client->GetGeneralMetrics(rt::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "tools discovery_client GetMetrics failed: unexpected response status: 500 Internal Server Error");
}

TEST(DiscoveryClient, RefusesToBeBuiltWithoutAnHttpClient) {
  try {
    // NewClient passes the null service to the constructor, which throws std::invalid_argument
    // before any option is applied.
    NewClient(nullptr, Identity("http://127.0.0.1:1"));
    FAIL() << "built without an HTTP client";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "is nil!");
  }
}

}  // namespace
}  // namespace remote::discovery_client
