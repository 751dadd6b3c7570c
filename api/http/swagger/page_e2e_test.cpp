// The API page as a browser shows it: headless Chromium loads /swagger/index.html from the
// running server, the page fetches doc.json and renders one entry per route.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/http/swagger/assets.hpp"
#include "api/http/swagger/handler.hpp"
#include "tools/web/engine.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http::swagger {
namespace {

std::string RunCapturingStdout(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(SwaggerPageInChromium, RendersEveryRouteOfTheDocument) {
  if (!std::filesystem::exists("/usr/bin/chromium")) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "chromium is not installed";
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
  }
  web::Engine engine;
  engine.GET("/swagger/*any", Serve);
  web::testing::RunningServer server({}, [&](web::Ctx& c) { engine.Serve(c); });

  char profile_template[] = "/tmp/swagger-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(profile_template), nullptr);
  const std::string profile = profile_template;
  const std::string dom = RunCapturingStdout(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-background-networking "
      "--disable-component-update --disable-sync --no-first-run --user-data-dir=" +
      profile + " --virtual-time-budget=10000 --dump-dom http://127.0.0.1:" + std::to_string(server.Port()) +
      "/swagger/index.html 2>/dev/null");
  std::filesystem::remove_all(profile);
  ASSERT_FALSE(dom.empty()) << "chromium produced no DOM";

  std::string_view doc_text;
  for (const auto& a : Assets()) {
    if (a.name == "doc.json") doc_text = a.bytes;
  }
  auto doc = boost::json::parse(doc_text).as_object();
  const auto& paths = doc.at("paths").as_object();
  ASSERT_FALSE(paths.empty());
  for (const auto& [path, ops] : paths) {
    for (const auto& [method, op] : ops.as_object()) {
      SCOPED_TRACE(std::string(method) + " " + std::string(path));
      // Each operation is rendered as a block tagged with its method and path.
      EXPECT_NE(dom.find("data-path=\"" + std::string(path) + "\""), std::string::npos);
      EXPECT_NE(dom.find("opblock-" + std::string(method)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace api::http::swagger
