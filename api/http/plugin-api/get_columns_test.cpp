/*
 * Drives the get-columns route end to end against a live database. A suite setup creates a fixed
 * table whose second column name holds a backtick, and a helper builds the request JSON from query
 * and connect fields and posts it. Table-driven cases compare whole bodies for successes and look
 * for fragments in error answers. A separate test checks that a table name cannot break out of its
 * quoted identifier.
 */
#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"

namespace api::http::plugin_api::testing {
namespace {

class GetColumnsTest : public RouteTest {
 protected:
  // Runs once for the suite; when the services cannot be loaded it returns without touching the
  // database, leaving each test to its REQUIRE_SERVICES check.
  static void SetUpTestSuite() {
    if (!testsupport::LoadServices()) return;
    Exec("CREATE DATABASE IF NOT EXISTS plugin_cols");
    Exec("DROP TABLE IF EXISTS plugin_cols.t");
    // The doubled backtick inside the quoted identifier names the column we`ird, which is the name
    // the expected answers show.
    Exec("CREATE TABLE plugin_cols.t (a UInt8, b Array(UInt8), `we``ird` Nullable(String)) ENGINE = Memory");
  }
  // Joins the fields into a JSON array of name/value objects with Quote on each name and value,
  // putting a comma before every object but the first.
  rt::Result<web::testing::Response> Columns(std::vector<Field> query, std::vector<Field> connect = {}) {
    std::string q = "[";
    for (std::size_t i = 0; i < query.size(); ++i) {
      q += (i ? "," : "") + std::string(R"({"name":)") + Quote(query[i].name) + R"(,"value":)" + Quote(query[i].value) +
           "}";
    }
    return Post("/api/v1/get-columns",
                R"({"connect_fields":)" + ConnectFields(connect) + R"(,"query_fields":)" + q + "]}");
  }
};

TEST_F(GetColumnsTest, AnswersColumnsOfAStatementOrTable) {
  REQUIRE_SERVICES();
  struct Case {
    std::string name;
    std::vector<Field> query;
    std::vector<Field> connect;
    int status;
    std::string body;  // exact body, or a fragment for error answers
  };
  // The expectations show array columns left out, and a statement whose only columns are an array
  // and a tuple answering null columns. The connect field http-port 1 is what sends the native
  // protocol case over that protocol.
  const std::vector<Case> cases = {
      {"array column left out",
       {{"sql", "SELECT toUInt8(1) AS a, [1, 2] AS b"}},
       {},
       200,
       R"({"columns":[{"Name":"a","Path":"a","Type":"UInt8","BaseType":1}],"progress_type":null})"},
      {"trailing semicolons",
       {{"sql", "SELECT toDecimal64(1, 4) AS d, now() AS t;;"}},
       {},
       200,
       R"j({"columns":[{"Name":"d","Path":"d","Type":"Decimal(18, 4)","BaseType":1},)j"
       R"j({"Name":"t","Path":"t","Type":"DateTime","BaseType":2}],"progress_type":null})j"},
      {"table given as db.t",
       {{"table", "plugin_cols.t"}},
       {},
       200,
       R"j({"columns":[{"Name":"a","Path":"a","Type":"UInt8","BaseType":1},)j"
       R"j({"Name":"we`ird","Path":"we`ird","Type":"Nullable(String)","BaseType":0}],"progress_type":null})j"},
      {"over the native protocol",
       {{"table", "plugin_cols.t"}},
       {{"http-port", "1"}},
       200,
       R"j({"columns":[{"Name":"a","Path":"a","Type":"UInt8","BaseType":1},)j"
       R"j({"Name":"we`ird","Path":"we`ird","Type":"Nullable(String)","BaseType":0}],"progress_type":null})j"},
      {"statement that cannot be a subquery",
       {{"sql", "SHOW DATABASES"}},
       {},
       200,
       R"({"columns":[{"Name":"name","Path":"name","Type":"String","BaseType":0}],"progress_type":null})"},
      {"every column an array",
       {{"sql", "SELECT [1] AS x, tuple(1, 2) AS y"}},
       {},
       200,
       R"({"columns":null,"progress_type":null})"},
      {"invalid sql",
       {{"sql", "SELEKT nonsense"}},
       {},
       400,
       R"("code":"bad request","httpCode":400,"title":"Bad request","message":"module_use_case useCase GetColumns getColumns Rows failed")"},
      {"wrong credentials", {{"sql", "SELECT 1"}}, {{"password", "wrong"}}, 500, R"("title":"Unhandled error")"},
  };
  // Success bodies must match exactly, while error bodies need only contain the fragment, since
  // the rest of an error answer is not fixed by these cases.
  for (const auto& c : cases) {
    auto resp = Columns(c.query, c.connect);
    ASSERT_TRUE(resp) << c.name;
    EXPECT_EQ(resp->status, c.status) << c.name << ": " << resp->body;
    if (c.status == 200) {
      EXPECT_EQ(resp->body, c.body) << c.name;
    } else {
      EXPECT_NE(resp->body.find(c.body), std::string::npos) << c.name << ": " << resp->body;
    }
  }
}

TEST_F(GetColumnsTest, ATableNameCannotEndItsIdentifier) {
  REQUIRE_SERVICES();
  // Were the backtick not escaped, the rest of the name would become a comment and the
  // request would read plugin_cols.t instead of naming a table that does not exist.
  auto resp = Columns({{"table", "plugin_cols.t` --"}});
  ASSERT_TRUE(resp);
  // The same 400 as invalid SQL gets, not the 200 with the columns of plugin_cols.t that an
  // unescaped name would give.
  EXPECT_EQ(resp->status, 400) << resp->body;
}

}  // namespace
}  // namespace api::http::plugin_api::testing
