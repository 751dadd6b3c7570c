/*
 * Tests the aggregate routes against a live ClickHouse with a small Memory table, over HTTP and,
 * through kNative, over the native protocol, checking row encoding, grouping, counts, column lists
 * and how each route and transport reports failures.
 */
#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"

namespace api::http::plugin_api::testing {
namespace {

class AggregateRoutesTest : public RouteTest {
 protected:
  // Runs once for the suite; without the services it creates nothing.
  static void SetUpTestSuite() {
    if (!testsupport::LoadServices()) return;
    Exec("CREATE DATABASE IF NOT EXISTS plugin_agg");
    Exec("DROP TABLE IF EXISTS plugin_agg.t");
    Exec(
        "CREATE TABLE plugin_agg.t (flag UInt8, small Int8, nflag Nullable(UInt8), code FixedString(3), "
        "price Decimal(9, 2), region String) ENGINE = Memory");
    // Sorted by small, the row (1, -1, NULL, 'a', 12.5, 'north') comes first, which the boolean
    // and nullable tests depend on.
    Exec(
        "INSERT INTO plugin_agg.t VALUES (1, -1, NULL, 'a', 12.5, 'north'), (0, 2, 1, 'bcd', 1.5, 'south'), "
        "(1, 3, 0, 'x', 3, 'north')");
  }

  // Sends the connect fields and the rule group as raw JSON text, so a test can pass malformed or
  // out-of-range rules unchanged.
  rt::Result<web::testing::Response> Call(std::string_view route, std::string_view rule_group,
                                          std::vector<Field> connect = {}) {
    return Post(route, R"({"connect_fields":)" + ConnectFields(std::move(connect)) + R"(,"rule_group":)" +
                           std::string(rule_group) + "}");
  }
};

// Over the native protocol only: the HTTP probe finds no server on port 1.
const std::vector<Field> kNative = {{"http-port", "1"}};

TEST_F(AggregateRoutesTest, RowsArriveWithBooleansTrimmedFixedStringsAndDecimalText) {
  REQUIRE_SERVICES();
  const std::string rules = R"([{"table_name": ["plugin_agg", "t"],
      "column": [{"name": "flag"}, {"name": "small"}, {"name": "nflag"}, {"name": "code"}, {"name": "price"}],
      "sort": [{"name": "small", "direction": 1}]}])";
  // The first row holds a UInt8, so every row's UInt8 values become booleans; the Nullable
  // column's NULL stays null; Int8 stays a number.
  const std::string expected = R"({"rows":[{"code":"a","flag":true,"nflag":null,"price":"12.50","small":-1},)"
                               R"({"code":"bcd","flag":false,"nflag":true,"price":"1.50","small":2},)"
                               R"({"code":"x","flag":true,"nflag":false,"price":"3.00","small":3}]})";
  // Both transports must give the same body: keys in alphabetical order rather than the order
  // asked for, FixedString 'a' without padding, and Decimal values as two-place text.
  for (const auto& connect : {std::vector<Field>{}, kNative}) {
    auto resp = Call("/api/v1/aggregate", rules, connect);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 200) << resp->body;
    EXPECT_EQ(resp->body, expected);
  }
}

// Sorted by small, nflag's first value is NULL, so no boolean conversion happens and 1 and 0 stay
// numbers.
TEST_F(AggregateRoutesTest, ANullableByteColumnWhoseFirstRowIsNullKeepsItsNumbers) {
  REQUIRE_SERVICES();
  auto resp = Call("/api/v1/aggregate", R"([{"table_name": ["plugin_agg", "t"],
      "column": [{"name": "nflag"}, {"name": "small"}], "sort": [{"name": "small", "direction": 1}]}])");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200) << resp->body;
  EXPECT_EQ(resp->body, R"({"rows":[{"nflag":null,"small":-1},{"nflag":1,"small":2},{"nflag":0,"small":3}]})");
}

// North sums 12.5 + 3 = 15.50, and limit 1 after sorting by region keeps only north, while the
// count of 2 counts both groups regardless of the limit.
TEST_F(AggregateRoutesTest, GroupsCountAndColumns) {
  REQUIRE_SERVICES();
  const std::string rules = R"([{"table_name": ["plugin_agg", "t"],
      "column": [{"name": "region", "fun": "GROUP"}, {"name": "price", "as": "total", "fun": "SUM"}],
      "group": ["region"], "sort": [{"name": "region", "direction": 1}], "limit": 1}])";
  auto rows = Call("/api/v1/aggregate", rules);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->body, R"({"rows":[{"region":"north","total":"15.50"}]})");

  auto count = Call("/api/v1/count-aggregate", rules, kNative);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->status, 200);
  EXPECT_EQ(count->body, R"({"total":2})");

  auto columns = Call("/api/v1/aggregate-columns", rules);
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->status, 200);
  // SUM widens Decimal(9, 2) to Decimal(38, 2) in the reported type.
  EXPECT_EQ(columns->body,
            R"j({"columns":[{"Name":"region","Path":"region","Type":"String","BaseType":0},)j"
            R"j({"Name":"total","Path":"total","Type":"Decimal(38, 2)","BaseType":1}],"progress_type":null})j");
}

TEST_F(AggregateRoutesTest, AnEmptyResultHasNoRows) {
  REQUIRE_SERVICES();
  const std::string rules = R"([{"table_name": ["plugin_agg", "t"], "column": [{"name": "code"}],
      "filter": [{"name": "region", "action": "EQ", "value": "nowhere"}]}])";
  auto rows = Call("/api/v1/aggregate", rules);
  ASSERT_TRUE(rows);
  // No matching rows gives null, not an empty array.
  EXPECT_EQ(rows->body, R"({"rows":null})");
  auto count = Call("/api/v1/count-aggregate", rules);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->body, R"({"total":0})");
}

TEST_F(AggregateRoutesTest, ImplementedFunctions) {
  REQUIRE_SERVICES();
  auto resp = Get("/api/v1/aggregate-func-implemented");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, R"(["SUM","MIN","MAX","AVG","FIRST","LAST","COUNT","COUNT_DISTINCT","DISTINCT","MEDIAN"])");
}

// The same fault answers differently by route and transport: over native, count and columns give
// 422 SQL errors while rows gives 500 as the query starts; over HTTP, count gives 500 and columns
// gives 400 with the use case's message.
TEST_F(AggregateRoutesTest, FailuresByRouteAndTransport) {
  REQUIRE_SERVICES();
  const std::string missing = R"([{"table_name": ["plugin_agg", "t"], "column": [{"name": "no_such_column"}]}])";
  struct Case {
    std::string name;
    std::string route;
    std::string rules;
    std::vector<Field> connect;
    int status;
    std::string fragment;
  };
  // A filter value of 1e400 does not fit a double and is refused with 400; an empty rule group is
  // a 500 on all three routes.
  const std::vector<Case> cases = {
      {"count, native, missing column", "/api/v1/count-aggregate", missing, kNative, 422,
       R"("code":"sql error","httpCode":422,"title":"SQL Error","message":"DB::Exception: Unknown identifier: no_such_column")"},
      {"columns, native, missing column", "/api/v1/aggregate-columns", missing, kNative, 422,
       R"("code":"sql error","httpCode":422,"title":"SQL Error")"},
      {"rows, native, missing column: fails as the query starts", "/api/v1/aggregate", missing, kNative, 500,
       R"("title":"Unhandled error")"},
      {"count, http, missing column", "/api/v1/count-aggregate", missing, {}, 500, R"("title":"Unhandled error")"},
      {"columns, http, missing column",
       "/api/v1/aggregate-columns",
       missing,
       {},
       400,
       R"("code":"bad request","httpCode":400,"title":"Bad request","message":"plugin_use_case useCase AggregateGetColumns getColumns Rows failed")"},
      {"rows, empty rule group", "/api/v1/aggregate", "[]", {}, 500, R"("title":"Unhandled error")"},
      {"rows, a filter value beyond the double range",
       "/api/v1/aggregate",
       R"([{"table_name": ["plugin_agg", "t"], "filter": [{"name": "small", "action": "EQ", "value": 1e400}]}])",
       {},
       400,
       R"("code":"bad request","httpCode":400,"title":"Bad request","message":"received unexpected data types")"},
      {"count, empty rule group", "/api/v1/count-aggregate", "[]", {}, 500, R"("title":"Unhandled error")"},
      {"columns, empty rule group", "/api/v1/aggregate-columns", "[]", {}, 500, R"("title":"Unhandled error")"},
      {"columns, wrong credentials",
       "/api/v1/aggregate-columns",
       missing,
       {{"password", "wrong"}},
       500,
       R"("title":"Unhandled error")"},
  };
  for (const auto& c : cases) {
    auto resp = Call(c.route, c.rules, c.connect);
    ASSERT_TRUE(resp) << c.name;
    EXPECT_EQ(resp->status, c.status) << c.name << ": " << resp->body;
    // Only a fragment is matched, since the error bodies carry more fields than the case names.
    EXPECT_NE(resp->body.find(c.fragment), std::string::npos) << c.name << ": " << resp->body;
  }
}

}  // namespace
}  // namespace api::http::plugin_api::testing
