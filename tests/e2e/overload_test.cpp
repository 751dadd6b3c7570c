// The built service under more data requests than it runs at once: the surplus is refused at
// once with the error record, and the health check and the metrics keep answering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <vector>

#include "tests/e2e/service_fixture.hpp"
#include "tests/support/silent_listener.hpp"
#include "tools/web/testing/http_client.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string LoadData(std::uint16_t clickhouse_port) {
  const std::string body =
      R"({"connect_fields":[{"name":"host","value":"127.0.0.1"},{"name":"native-port","value":")" +
      std::to_string(clickhouse_port) +
      R"("},{"name":"database","value":"default"},{"name":"login","value":"default"},{"name":"password","value":""}],)"
      R"("query_fields":[{"name":"sql","value":"SELECT 1"}],"limit":10})";
  return "POST /api/v1/load-data HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(RunningService, DataRequestsPastTheCeilingAre503AtOnceWhileHealthAndMetricsAnswer) {
  constexpr int kCeiling = 8;
  // Takes the connection and never answers: every load waits in its connect (for its 20 s).
  testsupport::SilentListener clickhouse;
  ASSERT_NE(clickhouse.Port(), 0);
  Start({{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_MAX_RUNNING_REQUESTS", std::to_string(kCeiling)}});
  std::vector<std::unique_ptr<web::testing::Connection>> stuck;
  for (int i = 0; i < kCeiling; ++i) {
    auto& conn = stuck.emplace_back(std::make_unique<web::testing::Connection>(port_));
    ASSERT_TRUE(conn->Send(LoadData(clickhouse.Port())));
    // The stream's head goes out before the load connects: the request is running.
    auto head = conn->ReadHead();
    ASSERT_TRUE(head) << head.error().Message();
    ASSERT_EQ(head->status, 200);
  }

  web::testing::Connection surplus(port_);
  ASSERT_TRUE(surplus.Send(LoadData(clickhouse.Port())));
  auto refused = surplus.Read();
  ASSERT_TRUE(refused) << refused.error().Message();
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(refused->body,
            R"({"code":"service unavailable","httpCode":503,"title":"Service unavailable",)"
            R"("message":"the limit of 8 running requests is reached","traceID":"00000000000000000000000000000000"})");

  struct Case {
    const char* path;
    const char* expected;
  };
  const Case answering[] = {
      {"/api/health-check", R"("success":1)"},
      {"/api/v1/metrics", R"({"cpu":)"},
      {"/metrics_v2", R"(http_requests_total{code="200",method="get",path="/api/health-check")"},
  };
  for (const auto& tc : answering) {
    SCOPED_TRACE(tc.path);
    auto r = web::testing::Request(port_, "GET", tc.path);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, 200);
    EXPECT_THAT(r->body, HasSubstr(tc.expected));
  }
  child_->Signal(SIGTERM);
  EXPECT_EQ(child_->Wait(15s), 0) << child_->Stderr();
}

}  // namespace
}  // namespace e2e
