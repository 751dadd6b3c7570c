/*
 * Tests get-rows against a 30-row table, posting one sql query field plus raw JSON appended for
 * paging and sorting. Cases compare whole bodies for pages, sort orders, offsets and the -1 and 0
 * limits. Value conversion is checked over both transports, and a failing statement or bad
 * credentials must answer 500 with the unhandled error title.
 */
#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"

namespace api::http::plugin_api::testing {
namespace {

class GetRowsTest : public RouteTest {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::LoadServices()) return;
    Exec("CREATE DATABASE IF NOT EXISTS plugin_rows");
    Exec("DROP TABLE IF EXISTS plugin_rows.t");
    Exec("CREATE TABLE plugin_rows.t (a UInt32, s String) ENGINE = Memory");
    // Fills a with 0 to 29 and s with the same numbers as text, so total is 30 in every case
    // below.
    Exec("INSERT INTO plugin_rows.t SELECT number, toString(number) FROM system.numbers LIMIT 30");
  }
  // extra is spliced in after query_fields and before the closing brace, so it must start with a
  // comma, as every case's text does.
  rt::Result<web::testing::Response> Rows(const std::string& sql, std::string extra, std::vector<Field> connect = {}) {
    return Post("/api/v1/get-rows", R"({"connect_fields":)" + ConnectFields(connect) +
                                        R"(,"query_fields":[{"name":"sql","value":)" + Quote(sql) + "}]" + extra + "}");
  }
};

TEST_F(GetRowsTest, PagesSortsAndCounts) {
  REQUIRE_SERVICES();
  const std::string sql = "SELECT a FROM plugin_rows.t";
  struct Case {
    std::string name, extra, body;
  };
  // Sort order 2 sorts descending, 0 and 1 ascending. For example offset 2 descending skips 29 and
  // 28, and limit 3 then gives 27, 26, 25. An offset past the end answers null rows, and total
  // counts the whole statement, not the page.
  const std::vector<Case> cases = {
      {"page sorted descending", R"(,"limit":3,"offset":2,"order_by":"a","sort_order":2)",
       R"({"rows":[{"a":27},{"a":26},{"a":25}],"total":30})"},
      {"ascending for sort order 0", R"(,"limit":2,"order_by":"a","sort_order":0)",
       R"({"rows":[{"a":0},{"a":1}],"total":30})"},
      {"ascending for sort order 1", R"(,"limit":1,"offset":29,"order_by":"t.a","sort_order":1)",
       R"({"rows":[{"a":29}],"total":30})"},
      {"no rows", R"(,"limit":5,"offset":100,"order_by":"a")", R"({"rows":null,"total":30})"},
      // -1 is the largest limit; with an offset it must not add up past what the server counts in.
      {"every row after the offset, sorted", R"(,"limit":-1,"offset":26,"order_by":"a","sort_order":2)",
       R"({"rows":[{"a":3},{"a":2},{"a":1},{"a":0}],"total":30})"},
      {"every row after the offset, unsorted", R"(,"limit":-1,"offset":27)",
       R"({"rows":[{"a":27},{"a":28},{"a":29}],"total":30})"},
      {"no limit with an offset", R"(,"limit":0,"offset":28,"order_by":"a")",
       R"({"rows":[{"a":28},{"a":29}],"total":30})"},
  };
  for (const auto& c : cases) {
    auto resp = Rows(sql, c.extra);
    ASSERT_TRUE(resp) << c.name;
    EXPECT_EQ(resp->status, 200) << c.name << ": " << resp->body;
    EXPECT_EQ(resp->body, c.body) << c.name;
  }
  // Limit 0 and offset 0 give every row: 30 row objects plus the outer object make 31 opening
  // braces.
  auto all = Rows(sql, R"(,"limit":0,"offset":0)");
  ASSERT_TRUE(all);
  EXPECT_EQ(std::count(all->body.begin(), all->body.end(), '{'), 31) << all->body;
}

TEST_F(GetRowsTest, ConvertsValues) {
  REQUIRE_SERVICES();
  const std::string sql =
      "SELECT toDecimal64(12.5, 2) AS dec, CAST(NULL AS Nullable(Decimal(10, 2))) AS ndec, "
      "toFixedString('ab', 4) AS fs, toDateTime('2024-01-31 13:05:09', 'UTC') AS dt, toDate('2024-01-31') AS d, "
      "nan AS f, CAST(nan AS Nullable(Float64)) AS nf, [1] AS arr, toUUID('550e8400-e29b-41d4-a716-446655440000') AS "
      "u, "
      "CAST('a' AS Enum8('a' = 1)) AS e, toLowCardinality('lc') AS lc";
  // Runs once with the default transport and once with http-port 1; both must write the same body.
  for (const std::vector<Field>& transport : {std::vector<Field>{}, std::vector<Field>{{"http-port", "1"}}}) {
    auto resp = Rows(sql, R"(,"limit":10)", transport);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 200) << resp->body;
    // Keys come out sorted and plain NaN becomes null. The nullable NaN nf and the array arr are
    // absent. The Date is written with a time and Z, while the DateTime keeps its plain form.
    EXPECT_EQ(
        resp->body,
        R"({"rows":[{"d":"2024-01-31T00:00:00Z","dec":12.5,"dt":"2024-01-31 13:05:09","e":"a","f":null,"fs":"ab",)"
        R"("lc":"lc","ndec":null,"u":"550e8400-e29b-41d4-a716-446655440000"}],"total":1})");
  }
}

TEST_F(GetRowsTest, FailuresAnswerInternalError) {
  REQUIRE_SERVICES();
  // The count fails at once (division by zero in the subquery is not evaluated without rows,
  // so a missing table is used), and the page query on the same statement fails as well.
  for (const auto& [sql, connect] : std::vector<std::pair<std::string, std::vector<Field>>>{
           {"SELECT * FROM plugin_rows.missing", {}},
           {"SELECT 1", {{"password", "wrong"}}},
       }) {
    // The missing table and the wrong password must both answer 500, not the 400 that binding
    // errors get.
    auto resp = Rows(sql, R"(,"limit":1)", connect);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 500) << sql;
    EXPECT_NE(resp->body.find(R"("title":"Unhandled error")"), std::string::npos);
  }
}

}  // namespace
}  // namespace api::http::plugin_api::testing
