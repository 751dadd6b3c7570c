// The data routes as the logins operators grant them use them: a read-only profile
// (readonly = 1, the test server's CLICKHOUSE_READONLY_USER) over both transports, what the
// routes leave in the server's query log, and values that read the same on both transports.
#include <gtest/gtest.h>

#include <thread>

#include "api/http/plugin-api/testing/route_fixture.hpp"
#include "tests/support/eventually.hpp"

namespace api::http::plugin_api::testing {
namespace {

using namespace std::chrono_literals;

std::vector<Field> ReadOnlyLogin(std::vector<Field> fields) {
  fields.push_back({"login", testsupport::ServiceValue("CLICKHOUSE_READONLY_USER")});
  fields.push_back({"password", testsupport::ServiceValue("CLICKHOUSE_READONLY_USER_PASSWORD")});
  return fields;
}

// Values seen from two zones besides the server's (UTC), on both sides of a day's change.
constexpr std::string_view kZonesSql =
    "SELECT n, at, at_new_york, at_server, at_nullable FROM plugin_logins.t ORDER BY n";

class LoginRoutesTest : public RouteTest {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::LoadServices()) return;
    Exec("CREATE DATABASE IF NOT EXISTS plugin_logins");
    Exec("DROP TABLE IF EXISTS plugin_logins.t");
    Exec(
        "CREATE TABLE plugin_logins.t (n UInt32, kind String, at DateTime('Asia/Kolkata'), "
        "at_new_york DateTime('America/New_York'), at_server DateTime, at_nullable Nullable(DateTime('Asia/Kolkata'))) "
        "ENGINE = Memory");
    Exec(
        "INSERT INTO plugin_logins.t SELECT number, if(number % 2 = 0, 'even', 'odd'), toDateTime(1706706309 + number "
        "* 9000), "
        "toDateTime(1706706309 + number * 9000), toDateTime(1706706309 + number * 9000), "
        "if(number = 1, NULL, toDateTime(1706706309 + number * 9000)) FROM system.numbers LIMIT 6");
  }

  std::string Connect(const std::vector<Field>& fields) { return R"({"connect_fields":)" + ConnectFields(fields); }
  std::string Sql(std::string_view sql) { return R"(,"query_fields":[{"name":"sql","value":)" + Quote(sql) + "}]"; }

  // Counts the KILL QUERY statements the server has started so far.
  static std::int64_t KillsSoFar() {
    Exec("SYSTEM FLUSH LOGS");
    const std::string text =
        QueryText("SELECT count() FROM system.query_log WHERE type = 1 AND query LIKE 'KILL QUERY%'");
    return text.empty() ? -1 : std::stoll(text);
  }

  struct Route {
    std::string name, path, tail;  // the request body after its connect fields
  };
  std::vector<Route> DataRoutes() {
    const std::string table_sql = "SELECT n, kind, at FROM plugin_logins.t";
    return {
        {"check-connection", "/api/module/v1/check-connection", "}"},
        {"get-columns", "/api/v1/get-columns", Sql(table_sql) + "}"},
        {"get-rows", "/api/v1/get-rows", Sql(table_sql) + R"(,"limit":2,"offset":1,"order_by":"n","sort_order":2})"},
        {"load-data", "/api/v1/load-data", Sql(table_sql) + R"(,"limit":4})"},
        {"table-list", "/api/v1/table-list", R"(,"offset":0,"limit":1000})"},
        {"aggregate", "/api/v1/aggregate",
         R"(,"rule_group":[{"table_name":["plugin_logins","t"],"column":[{"name":"kind"},{"name":"n","fun":"SUM","as":"total"}],"group":["kind"],"sort":[{"name":"total","direction":2}],"limit":10}]})"},
    };
  }
};

// What each route answers the read-only login: the same as the default login gets, on every
// transport (a load's block bounds are left out, which changes no byte of its answer).
TEST_F(LoginRoutesTest, EveryDataRouteServesAReadOnlyLoginOnEveryTransport) {
  REQUIRE_SERVICES();
  for (const Route& route : DataRoutes()) {
    SCOPED_TRACE(route.name);
    auto reference = Post(route.path, Connect({}) + route.tail);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->status, 200) << reference->body;
    if (route.name != "check-connection") {
      ASSERT_FALSE(reference->body.empty());
    }
    for (const Transport& t : Transports()) {
      SCOPED_TRACE(t.name);
      auto resp = Post(route.path, Connect(ReadOnlyLogin(t.fields)) + route.tail);
      ASSERT_TRUE(resp);
      EXPECT_EQ(resp->status, 200) << resp->body;
      EXPECT_EQ(resp->body, reference->body);
    }
  }
  EXPECT_TRUE(
      logger_->Contains("max_block_size, preferred_block_size_bytes left out: the login may not change settings"))
      << logger_->Dump();
}

// A route that reads what it needs of a result that has ended kills nothing: the total of a
// preview and the count of the table listing were each followed by a KILL QUERY over HTTP.
// (The native protocol kills nothing by statement; that its link outlives such a result is the
// client's test.)
TEST_F(LoginRoutesTest, NoRouteKillsAQueryThatHasEndedOverHttp) {
  REQUIRE_SERVICES();
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only login" : "default login");
    for (const Route& route : DataRoutes()) {
      const std::int64_t before = KillsSoFar();
      for (int i = 0; i < 3; ++i) {
        auto resp = Post(route.path, Connect(read_only ? ReadOnlyLogin({}) : std::vector<Field>{}) + route.tail);
        ASSERT_TRUE(resp);
        ASSERT_EQ(resp->status, 200) << route.name << ": " << resp->body;
      }
      EXPECT_EQ(KillsSoFar() - before, 0) << route.name;
    }
  }
}

// A client that leaves a load while its rows still come has the query ended on the server,
// also for a read-only login, on every transport.
TEST_F(LoginRoutesTest, AClientLeavingALoadEndsItsQueryOnEveryTransport) {
  REQUIRE_SERVICES();
  for (const Transport& t : Transports()) {
    SCOPED_TRACE(t.name);
    const std::string marker =
        "login_left_" + std::to_string(::getpid()) + "_" + std::to_string(&t - Transports().data());
    const std::string body = Connect(ReadOnlyLogin(t.fields)) +
                             Sql("SELECT number AS n, '" + marker + "' AS m FROM system.numbers") + R"(,"limit":1000})";
    web::testing::Connection conn(server_->Port());
    ASSERT_TRUE(conn.Connected());
    ASSERT_TRUE(conn.Send("POST /api/v1/load-data HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
    auto head = conn.ReadHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    ASSERT_TRUE(conn.ReadSome());  // rows are flowing
    const std::string running =
        "SELECT count() FROM system.processes WHERE query LIKE '%" + marker + "%' AND query NOT LIKE '%processes%'";
    EXPECT_EQ(QueryText(running), "1\n");
    conn.Close();
    std::string left;
    testsupport::Eventually([&] { return (left = QueryText(running)) == "0\n"; }, 1s, 50ms);
    EXPECT_EQ(left, "0\n") << "the server-side query still runs";
  }
}

// The 18.16 server's HTTP answers name a DateTime('zone') column plain "DateTime"; previews and
// loads still show its values in the column's zone, byte for byte as over the native protocol.
TEST_F(LoginRoutesTest, ADateTimeShowsInItsZoneOnEveryTransport) {
  REQUIRE_SERVICES();
  struct Case {
    std::string path, tail, golden;
  };
  const std::vector<Case> cases = {
      {"/api/v1/get-rows", Sql(kZonesSql) + R"(,"limit":10})", "login_routes_zones_get_rows.json"},
      {"/api/v1/load-data", Sql(kZonesSql) + R"(,"limit":4})", "login_routes_zones_load_data.json"},
      {"/api/v1/get-columns", Sql(kZonesSql) + "}", "login_routes_zones_get_columns.json"},
  };
  for (const auto& c : cases) {
    const std::string golden = ReadFile(TestData(c.golden));
    ASSERT_FALSE(golden.empty()) << TestData(c.golden);
    for (const Transport& t : Transports()) {
      auto resp = Post(c.path, Connect(t.fields) + c.tail);
      ASSERT_TRUE(resp);
      EXPECT_EQ(resp->status, 200) << resp->body;
      EXPECT_EQ(resp->body, golden) << c.path << " over " << t.name;
    }
  }
}

}  // namespace
}  // namespace api::http::plugin_api::testing
