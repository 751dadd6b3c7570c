/*
 * Tests check-connection and get-dsn against a live ClickHouse: answers for good, bad and
 * malformed input, the choice between HTTP and native DSNs, and whether the get-dsn probe stops
 * when its client disconnects.
 */
#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"
#include "tests/support/silent_listener.hpp"

namespace api::http::plugin_api::testing {
namespace {

TEST_F(RouteTest, CheckConnectionAnswers) {
  REQUIRE_SERVICES();
  struct Case {
    std::string name, body;
    int status;
  };
  // A server user whose password the support values supply; the case below relies on that password
  // holding a blank.
  const std::string user = testsupport::ServiceValue("CLICKHOUSE_PASSWORD_USER");
  const std::string password = testsupport::ServiceValue("CLICKHOUSE_PASSWORD_USER_PASSWORD");
  const std::vector<Case> cases = {
      {"not json", "{not json", 400},
      {"correct fields", R"({"connect_fields":)" + ConnectFields() + "}", 200},
      // A password with a blank travels as "+" in the DSN and must still be read back as a blank.
      {"password with a blank",
       R"({"connect_fields":)" + ConnectFields({{"login", user}, {"password", password}}) + "}", 200},
      {"wrong password", R"({"connect_fields":)" + ConnectFields({{"login", user}, {"password", "wrong"}}) + "}", 500},
  };
  for (const auto& c : cases) {
    auto resp = Post("/api/module/v1/check-connection", c.body);
    ASSERT_TRUE(resp) << c.name;
    EXPECT_EQ(resp->status, c.status) << c.name << ": " << resp->body;
    // Success has an empty body and no content type; a 500 hides the server's message behind a
    // generic one.
    if (c.status == 200) {
      EXPECT_EQ(resp->body, "") << c.name;
      EXPECT_EQ(resp->headers.Get("Content-Type"), "") << c.name;
    }
    if (c.status == 500) {
      EXPECT_NE(resp->body.find(R"("message":"internal server error")"), std::string::npos);
    }
  }
}

TEST_F(RouteTest, GetDsnPrefersHttpAndFallsBackToNative) {
  REQUIRE_SERVICES();
  const std::string host = testsupport::ServiceValue("CLICKHOUSE_HOST");
  const std::string http_port = testsupport::ServiceValue("CLICKHOUSE_HTTP_PORT");
  struct Case {
    std::string name;
    std::vector<Field> fields;
    std::string dsn;
  };
  // The HTTP port is probed first; when it does not answer, native-port is used, or port when
  // native-port is empty, and the blank in "p w" is written as "+".
  const std::vector<Case> cases = {
      {"http answers", {}, "http://default@" + host + ":" + http_port + "/default"},
      {"http port closed, native port used",
       {{"http-port", "1"}, {"native-port", "9"}},
       "clickhouse://default@" + host + ":9/default"},
      {"http port closed, port is the native fallback",
       {{"http-port", "1"}, {"native-port", ""}, {"port", "7"}, {"password", "p w"}},
       "clickhouse://default:p+w@" + host + ":7/default"},
  };
  for (const auto& c : cases) {
    auto resp = Post("/api/v1/get-dsn", R"({"connect_fields":)" + ConnectFields(c.fields) + "}");
    ASSERT_TRUE(resp) << c.name;
    EXPECT_EQ(resp->status, 200) << c.name;
    EXPECT_EQ(resp->body, R"({"DSN":)" + Quote(c.dsn) + "}") << c.name;
  }
  // connect_fields given as a string instead of an object is refused with 400.
  auto bad = Post("/api/v1/get-dsn", R"({"connect_fields":"h"})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(bad->body.find(R"("message":"received unexpected data types")"), std::string::npos);
}

// The probe runs on the request's context: a client that gives up ends it, so a host that never
// answers cannot pile up sockets and threads behind callers that have gone.
TEST_F(RouteTest, GetDsnStopsProbingWhenTheClientLeaves) {
  using namespace std::chrono_literals;
  testsupport::SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  const std::string body =
      R"({"connect_fields":)" + ConnectFields({{"http-port", std::to_string(silent.Port())}}) + "}";
  // A raw connection lets the test close the socket while the request is still being served.
  web::testing::Connection client(server_->Port());
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(
      client.Send("POST /api/v1/get-dsn HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body));
  // Closing only after the probe has connected makes sure the close lands mid-probe.
  ASSERT_TRUE(silent.AcceptNext(8s)) << "the probe never reached the silent host";
  client.Close();
  // The probe's own limit is 20 s; only the client's leaving can close it this soon.
  EXPECT_TRUE(silent.ClientClosedWithin(8s)) << "the probe outlived its caller";
}

}  // namespace
}  // namespace api::http::plugin_api::testing
