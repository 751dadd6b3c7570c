// A column whose values the connector cannot read, on the real server over both transports:
// 18.16 already has AggregateFunction columns, which hold aggregation states rather than values.
// Column discovery lists them; a preview fails as any failed preview does, with the column, its
// type and what to select instead in the logged error, and a load ends with that text.
#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"

namespace api::http::plugin_api::testing {
namespace {

class UnreadableColumnsTest : public RouteTest {
 protected:
  static constexpr std::string_view kSql = "SELECT number AS n, sumState(number) AS s FROM numbers(3) GROUP BY number";
  static constexpr std::string_view kMessage =
      R"j(column "s" has type AggregateFunction(sum, UInt64), which cannot be read )j"
      R"j((it holds aggregation states, not values): select finalizeAggregation(s) instead)j";
  // The same text as a JSON string's content.
  static std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '"') out += '\\';
      out += c;
    }
    return out;
  }

  rt::Result<web::testing::Response> Route(std::string_view route, std::string_view extra, std::vector<Field> connect) {
    return Post(route, R"({"connect_fields":)" + ConnectFields(std::move(connect)) +
                           R"(,"query_fields":[{"name":"sql","value":)" + Quote(kSql) + "}]" + std::string(extra) +
                           "}");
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
    EXPECT_EQ(rows->status, 500) << rows->body;
    EXPECT_NE(rows->body.find(R"("title":"Unhandled error","message":"internal server error")"), std::string::npos)
        << rows->body;
    EXPECT_TRUE(logger_->Contains(kMessage)) << logger_->Dump();
    logger_->Take();

    auto load = Route("/api/v1/load-data", R"(,"limit":10)", t.connect);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->status, 200);
    EXPECT_EQ(load->body,
              R"({"data":null,"progress":0,"total":0,"complete":false,"error":")" + Escaped(kMessage) + R"("})");
  }
}

}  // namespace
}  // namespace api::http::plugin_api::testing
