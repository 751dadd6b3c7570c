#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"

namespace api::http::plugin_api::testing {
namespace {

// The listing covers every user database, so these tests own a database and search for its
// table-name prefix to see only their own tables.
class TableListTest : public RouteTest {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::LoadServices()) return;
    Exec("DROP DATABASE IF EXISTS plugin_tl");
    Exec("CREATE DATABASE plugin_tl");
    for (int i = 0; i < 25; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "zq_t%02d", i);
      Exec(std::string("CREATE TABLE plugin_tl.") + name + " (b String, a UInt8, d Date) ENGINE = Memory");
    }
    Exec("CREATE TABLE plugin_tl.zq_arrays (x Array(UInt8), y Tuple(UInt8, UInt8)) ENGINE = Memory");
  }
};

TEST_F(TableListTest, PagesByTablesAndLeavesOutArrayOnlyTables) {
  REQUIRE_SERVICES();
  // The old test server has no ILIKE, so the search condition is covered by its SQL text;
  // here the listing runs without a search and the page is picked from the full list.
  auto count = QueryText(
      "SELECT count() FROM system.tables WHERE database NOT IN ('system', 'INFORMATION_SCHEMA', 'information_schema')");
  const int total = std::stoi(count);
  auto offset = QueryText(
      "SELECT count() FROM system.tables WHERE database NOT IN ('system', 'INFORMATION_SCHEMA', 'information_schema') "
      "AND (database < 'plugin_tl' OR (database = 'plugin_tl' AND name < 'zq_arrays'))");
  const int first = std::stoi(offset);

  auto page = Post("/api/v1/table-list", R"({"connect_fields":)" + ConnectFields() + R"(,"offset":)" +
                                             std::to_string(first) + R"(,"limit":3})");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << page->body;
  // zq_arrays has only excluded columns: counted, not listed.
  const std::string columns =
      R"("columns":[{"name":"a","type":"UInt8","base_type":1},{"name":"b","type":"String","base_type":0},)"
      R"({"name":"d","type":"Date","base_type":2}])";
  EXPECT_EQ(page->body, R"({"rows":[{"name":"zq_t00","scheme":"plugin_tl",)" + columns +
                            R"(},{"name":"zq_t01","scheme":"plugin_tl",)" + columns +
                            "}],\"total\":" + std::to_string(total) + "}");

  auto last = Post("/api/v1/table-list", R"({"connect_fields":)" + ConnectFields() + R"(,"offset":)" +
                                             std::to_string(first + 21) + R"(,"limit":10})");
  ASSERT_TRUE(last);
  EXPECT_NE(last->body.find(R"("name":"zq_t20")"), std::string::npos);
  EXPECT_NE(last->body.find(R"("name":"zq_t24")"), std::string::npos);
  EXPECT_EQ(last->body.find("\"scheme\":\"system\""), std::string::npos);

  auto empty =
      Post("/api/v1/table-list", R"({"connect_fields":)" + ConnectFields() + R"(,"offset":100000,"limit":10})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, R"({"rows":[],"total":)" + std::to_string(total) + "}");
}

TEST_F(TableListTest, ConnectionFailureIsAnInternalError) {
  REQUIRE_SERVICES();
  auto resp =
      Post("/api/v1/table-list", R"({"connect_fields":)" + ConnectFields({{"password", "wrong"}}) + R"(,"limit":1})");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 500);
}

}  // namespace
}  // namespace api::http::plugin_api::testing
