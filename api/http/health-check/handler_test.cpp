/*
 * Tests Check through a real server on a local port, covering status, content type and body, and
 * once directly on a bare context for the default constructor.
 */
#include "api/http/health-check/handler.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "tools/web/engine.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http::health_check {
namespace {

TEST(HealthCheck, AnswersTheVersionOrTheFallbackAsCompactJson) {
  struct Case {
    std::string version, body;
  };
  // The quoted version checks that the writer escapes quotes rather than copying the text as it
  // stands.
  const Case cases[] = {
      {"2.9.3", R"({"version":"2.9.3","success":1})"},
      {"", R"({"version":"1.0.0","success":1})"},
      {"2.9.3-\"rc\"", R"({"version":"2.9.3-\"rc\"","success":1})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.version);
    Handler h([&] { return tc.version; });
    web::Engine engine;
    engine.GET("/api/health-check", [&h](web::Ctx& c) { h.Check(c); });
    web::testing::RunningServer server({}, [&](web::Ctx& c) { engine.Serve(c); });
    auto r = web::testing::Request(server.Port(), "GET", "/api/health-check");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->headers.Get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r->body, tc.body);
  }
}

TEST(HealthCheck, DefaultsToTheProcessWideVersion) {
  // The default handler reads the process-wide version on each Check, so it must be set before
  // Check runs.
  config::SetVersion("2.9.3");
  Handler h;
  web::Ctx c(web::Request{}, rt::Context::Background());
  h.Check(c);
  EXPECT_EQ(c.ResponseBody(), R"({"version":"2.9.3","success":1})");
}

}  // namespace
}  // namespace api::http::health_check
