// Prometheus's own tools read what /metrics_v2 writes. `promtool check metrics` parses and
// lints the text format. It has no OpenMetrics mode, so the OpenMetrics exposition goes
// through promtool's OpenMetrics importer instead, which parses it strictly (exemplars and
// "# EOF" included) but insists on sample timestamps: the test adds one to every sample.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/middleware/metrics/factory.hpp"
#include "tools/middleware/metrics/trace_exemplar.hpp"
#include "tools/runtime/context.hpp"
#include "tools/telemetry/span.hpp"
#include "tools/web/engine.hpp"

namespace middleware::metrics {
namespace {

namespace fs = std::filesystem;

struct ShellRun {
  int exit_code = -1;
  std::string output;
};

ShellRun Shell(const std::string& command, const fs::path& output) {
  const int status = std::system((command + " >" + output.string() + " 2>&1").c_str());
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Adds a timestamp after the value of every sample line (before an exemplar).
std::string WithTimestamps(const std::string& openmetrics) {
  std::istringstream in(openmetrics);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') {
      std::size_t i = line.find_first_of("{ ");
      if (line[i] == '{') {
        bool quoted = false;
        for (++i; i < line.size() && (quoted || line[i] != '}'); ++i) {
          if (line[i] == '\\') {
            ++i;
          } else if (line[i] == '"') {
            quoted = !quoted;
          }
        }
        ++i;  // past '}'
      }
      const std::size_t value_end = line.find(' ', i + 1);
      line.insert(value_end == std::string::npos ? line.size() : value_end, " 1700000000");
    }
    out += line + "\n";
  }
  return out;
}

class Promtool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "promtool is missing (scripts/install-deps.sh)";
      GTEST_SKIP() << "promtool is missing (scripts/install-deps.sh installs Debian's prometheus package)";
    }
    dir_ = fs::path(::testing::TempDir()) / ("promtool-" + std::to_string(::getpid()));
    fs::create_directories(dir_);

    // The service's set-up: trace exemplars, the service label, the default collectors, and
    // traffic on a few routes, an unknown path and an odd method among them.
    factory_ = NewMetricsFactory(
        {WithExemplar(TraceIdExemplar), WithServiceName("database-clickhouse"), WithBuildVersion("2.9.3")});
    engine_.Use(factory_->RequestSize(), factory_->RequestDuration(), factory_->ResponseSize(),
                factory_->RequestsTotal());
    engine_.GET("/api/health-check", [](web::Ctx& c) { c.JSON(200, R"({"version":"2.9.3","success":1})"); });
    engine_.POST("/api/v1/archive/:id/download", [](web::Ctx& c) { c.AbortWithStatus(501); });
    engine_.GET("/metrics_v2", factory_->Metrics());
    auto [traced, span] = telemetry::StartSpan(rt::Context::Background(), "request");
    Do("GET", "/api/health-check", traced);
    Do("GET", "/api/health-check", rt::Context::Background());
    Do("POST", "/api/v1/archive/x/download", traced);
    Do("Get", "/nowhere", traced);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Do(std::string method, std::string target, const rt::Context& ctx, std::string accept = {}) {
    web::Request req;
    req.method = std::move(method);
    EXPECT_TRUE(req.SetTarget(target));
    if (!accept.empty()) req.headers.Add("Accept", accept);
    web::Ctx c(std::move(req), ctx);
    engine_.Serve(c);
    return c.ResponseBody();
  }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p;
  }

  fs::path dir_;
  std::shared_ptr<MetricsFactory> factory_;
  web::Engine engine_;
};

TEST_F(Promtool, AcceptsTheTextFormatWithoutLintProblems) {
  const std::string text = Do("GET", "/metrics_v2", rt::Context::Background());
  ASSERT_NE(text.find("http_requests_total{"), std::string::npos);
  const auto input = Write("metrics.prom", text);
  const ShellRun run = Shell("promtool check metrics <" + input.string(), dir_ / "check.out");
  EXPECT_EQ(run.exit_code, 0) << run.output << "\n---\n" << text;
  EXPECT_EQ(run.output, "");
}

TEST_F(Promtool, ParsesTheOpenMetricsFormatWithItsExemplars) {
  const std::string om =
      Do("GET", "/metrics_v2", rt::Context::Background(), "application/openmetrics-text; version=1.0.0");
  ASSERT_NE(om.find(" # {traceID=\""), std::string::npos);
  const auto input = Write("metrics.om", WithTimestamps(om));
  const ShellRun run =
      Shell("promtool tsdb create-blocks-from openmetrics --quiet " + input.string() + " " + (dir_ / "blocks").string(),
            dir_ / "import.out");
  EXPECT_EQ(run.exit_code, 0) << run.output << "\n---\n" << WithTimestamps(om);

  // The importer must notice a broken exposition, or the check above proves nothing.
  std::string broken = WithTimestamps(om);
  broken.erase(broken.rfind("# EOF"));
  const auto bad = Write("broken.om", broken);
  const ShellRun refused = Shell(
      "promtool tsdb create-blocks-from openmetrics --quiet " + bad.string() + " " + (dir_ / "blocks-bad").string(),
      dir_ / "import-bad.out");
  EXPECT_NE(refused.exit_code, 0) << refused.output;
}

}  // namespace
}  // namespace middleware::metrics
