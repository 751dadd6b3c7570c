// The connector's platform clients as it builds them: its identity at the discovery service,
// its line for outgoing exchanges, and which exchanges it leaves out of the log.
#include "internal/remote/clients.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tests/support/fake_discovery.hpp"
#include "tools/logging/testing/capturing_logger.hpp"

namespace remote {
namespace {

using namespace std::chrono_literals;
using logging::testing::CapturingLogger;
using testsupport::FakeDiscovery;

// The defaults, with the discovery service at `discovery_url`.
void Defaults(config::Config& cfg, const std::string& discovery_url) {
  config::ApplyDefaults(cfg);
  cfg.Discovery.Url = discovery_url;
}

TEST(ConnectorClients, TheRegistrationCarriesThisModulesIdentityWithTheDefaults) {
  config::SetVersion("2.9.3");
  FakeDiscovery discovery;
  config::Config cfg;
  Defaults(cfg, discovery.Url());
  auto client = NewDiscoveryClient(NewHTTPClientService(cfg, {}, logging::NoopLogger()), cfg, logging::NoopLogger());
  ASSERT_TRUE(client->Register(rt::Context::Background(), cfg.Discovery.Url, std::nullopt).ok);
  auto body = boost::json::parse(discovery.Requests("POST", "/api/module/v1/discovery").at(0).body).as_object();
  EXPECT_EQ(body.at("front_url").as_string(), "");
  EXPECT_EQ(body.at("back_url").as_string(), "http://127.0.0.1:6051");
  EXPECT_EQ(body.at("name").as_string(), "database-clickhouse");
  EXPECT_EQ(body.at("display_name").as_string(), "ClickHouse");
  EXPECT_EQ(body.at("type").as_string(), "plugin_sql");
  EXPECT_EQ(body.at("version").as_string(), "2.9.3");
  EXPECT_FALSE(body.contains("role_model"));
  EXPECT_EQ(body.size(), 6u);
}

TEST(ConnectorClients, TheClientLineNamesTheExchangeAndWhatWasCaptured) {
  struct Case {
    http_client::LogParams params;
    std::string want;
  };
  const Case cases[] = {
      {{.URL = "http://d/api/module/v1/discovery/database-clickhouse",
        .Method = "PUT",
        .Status = "404 Not Found",
        .StatusCode = 404,
        .Duration = 3200us},
       "client request | Duration=3.2ms | Status=404 Not Found | Method=PUT | URL=http://d/api/module/v1/discovery/"
       "database-clickhouse"},
      {{.URL = "http://s/x",
        .Method = "GET",
        .Status = "200 OK",
        .StatusCode = 200,
        .Response = "{}",
        .Duration = 1500ms},
       "client request | Duration=1.5s | Status=200 OK | Method=GET | URL=http://s/x | ResponseBody={}"},
      {{.RemoteAddr = "10.0.0.1:5", .URL = "u", .Method = "GET", .Status = "200 OK", .Duration = 12345678ns},
       "client request | Duration=12.345678ms | Status=200 OK | Method=GET | URL=u | RemoteAddr=10.0.0.1:5"},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientFormatter(c.params), c.want);
}

TEST(ConnectorClients, HeartbeatPathsAreOnePerModule) {
  EXPECT_EQ(HeartbeatPaths({"database-other-1", "database-clickhouse"}),
            (std::vector<std::string>{"/api/module/v1/discovery/database-other-1",
                                      "/api/module/v1/discovery/database-clickhouse"}));
}

TEST(ConnectorClients, ASuccessfulHeartbeatIsNotLoggedAndAFailedOneIs) {
  FakeDiscovery discovery;
  config::Config cfg;
  Defaults(cfg, discovery.Url());
  cfg.Log.WithResponse = true;
  auto log = std::make_shared<CapturingLogger>();
  auto client = NewDiscoveryClient(NewHTTPClientService(cfg, {"database-other-1"}, log), cfg, logging::NoopLogger());
  ASSERT_TRUE(client->Register(rt::Context::Background(), cfg.Discovery.Url, std::nullopt).ok);
  log->Take();  // the registration's own line

  ASSERT_TRUE(client->Heartbeat(rt::Context::Background()));
  EXPECT_TRUE(log->Records().empty()) << log->Dump();

  discovery.SetHeartbeatStatus(404);
  EXPECT_FALSE(client->Heartbeat(rt::Context::Background()));
  auto records = log->Take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, logging::Level::Info);
  const std::string prefix = "client request | Duration=";
  EXPECT_TRUE(records[0].message.starts_with(prefix)) << records[0].message;
  EXPECT_TRUE(records[0].message.ends_with(" | Status=404 Not Found | Method=PUT | URL=" + discovery.Url() +
                                           "/api/module/v1/discovery/database-clickhouse | ResponseBody={}"))
      << records[0].message;
}

TEST(ConnectorClients, TheStorageClientNeedsBothClients) {
  auto http = http_client::NewHTTPClientService();
  try {
    NewStorageClient(http, nullptr, logging::NoopLogger());
    FAIL() << "built without a discovery client";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "is nil!");
  }
}

}  // namespace
}  // namespace remote
