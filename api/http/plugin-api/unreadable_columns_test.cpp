// A column whose values the connector cannot read, on the real server over both transports:
// 18.16 already has AggregateFunction columns, which hold aggregation states rather than values.
// Column discovery lists them; the data routes answer which column it is and what to select
// instead, each in its own error form.
#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"

namespace api::http::plugin_api::testing {
namespace {

class UnreadableColumnsTest : public RouteTest {
 protected:
  static constexpr std::string_view kSql = "SELECT number AS n, sumState(number) AS s FROM numbers(3) GROUP BY number";
  static constexpr std::string_view kMessage =
      R"j(column \"s\" has type AggregateFunction(sum, UInt64), which cannot be read )j"
      R"j((it holds aggregation states, not values): select finalizeAggregation(s) instead)j";

  rt::Result<web::testing::Response> Route(std::string_view route, std::string_view extra, std::vector<Field> connect) {
    return Post(route, R"({"connect_fields":)" + ConnectFields(std::move(connect)) +
                           R"(,"query_fields":[{"name":"sql","value":)" + Quote(kSql) + "}]" + std::string(extra) + "}");
  }
};

TEST_F(UnreadableColumnsTest, DiscoveryListsThemAndDataRoutesNameThem) {
  REQUIRE_SERVICES();
  struct Transport {
    std::string name;
    std::vector<Field> connect;
  };
  const std::vector<Transport> transports = {{"HTTP", {}}, {"native", {{"http-port", "1"}}}};
  for (const auto& t : transports) {
    SCOPED_TRACE(t.name);
    auto columns = Route("/api/v1/get-columns", "", t.connect);
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->status, 200) << columns->body;
    EXPECT_EQ(columns->body, R"({"columns":[{"Name":"n","Path":"n","Type":"UInt64","BaseType":1},)"
                             R"j({"Name":"s","Path":"s","Type":"AggregateFunction(sum, UInt64)","BaseType":0}],)j"
                             R"("progress_type":null})");

    auto rows = Route("/api/v1/get-rows", R"(,"limit":5,"offset":0)", t.connect);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->status, 400) << rows->body;
    EXPECT_NE(rows->body.find(R"("code":"bad request","httpCode":400,"title":"Bad request","message":")" +
                              std::string(kMessage) + R"(","error":"module_use_case useCase GetRows Wait failed: )"),
              std::string::npos)
        << rows->body;

    auto load = Route("/api/v1/load-data", R"(,"limit":10)", t.connect);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->status, 200);
    EXPECT_EQ(load->body, R"({"data":null,"progress":0,"total":0,"complete":false,"error":")" + std::string(kMessage) +
                              R"("})");
  }
}

}  // namespace
}  // namespace api::http::plugin_api::testing
