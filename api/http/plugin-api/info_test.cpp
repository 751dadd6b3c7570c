/*
 * Checks the fixed answers of info and of routes that need no database. Small string builders
 * assemble the expected descriptor JSON: localized label pairs, validation rule lists and field
 * objects with their keys in the order the descriptor writes them. Other tests check that routes
 * whose capability the use case lacks answer 501 with an empty body whatever is sent. They also
 * check that the aggregate function list is a bare array and that check-connection exists only
 * under its module prefix.
 */
#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"

namespace api::http::plugin_api::testing {
namespace {

// Gives the two-region label list, ru first and en second, as the descriptor writes it.
std::string Labels(const std::string& ru, const std::string& en) {
  return R"([{"region":"ru","value":")" + ru + R"("},{"region":"en","value":")" + en + R"("}])";
}

// Each rule is an object with an empty value; an empty name list gives [].
std::string Rules(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"type":")" + names[i] + R"(","value":""})";
  }
  return out + "]";
}

// help, format and validation are inserted as raw JSON, so callers pass "null" or a built list,
// while type, name and value are placed inside quotes here; the placeholder is the same for every
// field.
std::string FieldJson(const std::string& labels, const std::string& help, const std::string& format,
                      const std::string& type, const std::string& name, const std::string& value,
                      const std::string& validation, bool secure) {
  return R"({"labels":)" + labels + R"(,"placeholder":)" + Labels("Введите", "Enter") + R"(,"help":)" + help +
         R"(,"string_format_parameters":)" + format + R"(,"type":")" + type + R"(","name":")" + name +
         R"(","value":")" + value + R"(","multi_value":null,"file_type":null,"validation":)" + validation +
         R"(,"keep_secure":)" + (secure ? "true" : "false") + "}";
}

std::string ExpectedDescriptor() {
  const std::string help = Labels("Допустимы любые символы, кроме пробела.", "Any symbols are allowed, except space.");
  // Connect fields in descriptor order; only the password field is keep_secure, and it alone has
  // an empty rule list rather than null or rules.
  const std::string fields[] = {
      FieldJson(Labels("Адрес сервера", "Server address"), help, "null", "string", "host", "",
                Rules({"required", "forbidden_whitespace"}), false),
      FieldJson(Labels("Порт нативного сервера", "Native protocol port"), help, "null", "string", "native-port", "9000",
                Rules({"forbidden_whitespace"}), false),
      FieldJson(Labels("Порт HTTP сервера", "HTTP server port"), help, "null", "string", "http-port", "8123",
                Rules({"forbidden_whitespace"}), false),
      FieldJson(Labels("База данных", "Database"), "null", "null", "string", "database", "", Rules({"required"}),
                false),
      FieldJson(Labels("Имя пользователя", "Username"), "null", "null", "string", "login", "", Rules({"required"}),
                false),
      FieldJson(Labels("Пароль", "Password"), "null", "null", "password", "password", "", "[]", true),
      FieldJson(Labels("DSN", "DSN"), "null",
                R"([{"name":"password","output":"(value) =\u003e value ? \":password\": \"\""}])", "stringFormat",
                "dsn", "clickhouse://{login}{password}@{host}:{port}/{database}", "null", false),
      FieldJson(Labels("Параметры DSN", "DSN parameters"), "null", "null", "text", "dsn-parameters", "", "null", false),
  };
  std::string connect = "[";
  // connect.size() > 1 holds once a field follows the opening bracket, so commas fall only between
  // fields.
  for (const auto& f : fields) connect += (connect.size() > 1 ? "," : "") + f;
  connect += "]";
  const std::string query =
      "[" +
      FieldJson(Labels("SQL-запрос", "SQL-query"), "null", "null", "textarea", "sql", "", Rules({"required"}), false) +
      "]";
  // The two datasource types, type list, cache type and fixed version are compared as literal
  // text, as are the null additional_connect_fields and query_view 0.
  return R"({"plugin_name":"database-clickhouse","datasource_types":[)"
         R"({"name":"database-clickhouse","logo_link":"/static/connectors/clickhouse.svg","title":"","translation":)" +
         Labels("ClickHouse", "ClickHouse") +
         R"(},{"name":"database-adqm","logo_link":"/static/connectors/adqm.svg","title":"","translation":)" +
         Labels("Arenadata QuickMarts", "Arenadata QuickMarts") +
         R"(}],"version":"1.2.3","type":["source","reader"],"source_type":"","cache_type":"clickhouse","status":false,)"
         R"("connect_fields":)" +
         connect + R"(,"additional_connect_fields":null,"query_view":0,"query_fields":)" + query + "}";
}

// Two calls must give identical bytes, so nothing in the descriptor changes between requests.
TEST_F(RouteTest, InfoAnswersTheDescriptorByteForByte) {
  auto first = Get("/api/v1/info");
  auto second = Get("/api/v1/info");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(first->body, ExpectedDescriptor());
  EXPECT_EQ(second->body, first->body);
}

TEST_F(RouteTest, RoutesTheUseCaseDoesNotOfferAnswer501WithAnEmptyBody) {
  // The capability check comes before binding, so even an empty or non-JSON body gets 501 rather
  // than 400.
  for (const std::string body : {"", "{}", "not json"}) {
    for (const char* path : {"/api/v1/dataset-list", "/api/v1/dataset-table"}) {
      auto resp = Post(path, body);
      ASSERT_TRUE(resp);
      EXPECT_EQ(resp->status, 501) << path;
      EXPECT_EQ(resp->body, "") << path;
    }
  }
}

TEST_F(RouteTest, AggregateFunctionsAreABareList) {
  auto resp = Get("/api/v1/aggregate-func-implemented");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, R"(["SUM","MIN","MAX","AVG","FIRST","LAST","COUNT","COUNT_DISTINCT","DISTINCT","MEDIAN"])");
}

// Only /api/module/v1/check-connection is registered, so this path is unknown and answers 404.
TEST_F(RouteTest, CheckConnectionLivesUnderTheModulePrefixOnly) {
  auto resp = Post("/api/v1/check-connection", "{}");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 404);
}

}  // namespace
}  // namespace api::http::plugin_api::testing
