// The built service binary as a process: commands, exit statuses, configuration sources and
// the orderly end of `run` on a signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/e2e/child_process.hpp"
#include "tests/e2e/service_fixture.hpp"
#include "tests/e2e/tcp_probe.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kHeader =
    "ENV prefix: quorvane_plugin_clickhouse \n"
    "Default config path: /etc/quorvane/platform/plugins/database-clickhouse/config.json\n";

TEST_F(ServiceBinary, VersionPrintsTheCompiledInVersionEvenWithoutConfigFile) {
  auto r = RunService(Options({"--config", Missing(), "version"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Version: 2.9.3\n");
  // The missing file is only logged, at error level, before the logger exists.
  EXPECT_THAT(r.err, HasSubstr("level=error msg=\"tools ConfigEmbedding Init MergeInConfig failed: open " + Missing() +
                               ": no such file or directory\""));
  EXPECT_THAT(r.err, HasSubstr("msg=\"Using config file: " + Missing() + "\""));
}

TEST_F(ServiceBinary, EchoEnvStartsWithHeaderAndRegistrationIdentifier) {
  auto r = RunService(Options({"--config", Missing(), "echo", "--format", "env"},
                              {{"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PASSWORD", "hunter2"}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith(std::string(kHeader) + "QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERYID=0\n"));
  EXPECT_THAT(r.out, HasSubstr("\nQUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT=6051\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("PASSWORD")));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("hunter2")));
}

TEST_F(ServiceBinary, EchoReadsRelativeAndHomeConfigPaths) {
  WriteFile(dir_ / "conf.yaml", "http:\n  Port: 6052\n");
  WriteFile(dir_ / "home" / "x.toml", "[HTTP]\nport = 6053\n");
  struct Case {
    std::string config;
    std::string want;
  };
  for (const Case& c : {Case{"conf.yaml", "\"port\": 6052"}, Case{"~/x.toml", "\"port\": 6053"},
                        Case{(dir_ / "conf.yaml").string(), "\"port\": 6052"}}) {
    auto r = RunService(Options({"echo", "--config", c.config}, {{"HOME", (dir_ / "home").string()}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.want)) << c.config;
    EXPECT_THAT(r.err, Not(HasSubstr("level=error"))) << c.config;
  }
}

TEST_F(ServiceBinary, EnvironmentWinsOverTheFile) {
  WriteFile(dir_ / "c.json", R"({"http": {"port": 6052}, "rabbit_mq": {"vhost": "from-file"}})");
  auto r = RunService(
      Options({"--config", "c.json", "echo", "--format", "env"},
              {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", "6100"}, {"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST", ""}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\nQUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT=6100\n"));
  EXPECT_THAT(r.out, HasSubstr("\nQUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST=\n"));
}

TEST_F(ServiceBinary, ConfigurationFileThatNestsOrExpandsWithoutBoundIsLoggedAndTheDefaultsApply) {
  // Nine aliases of the anchor before, six levels: half a million values from 300 bytes.
  std::string laughs = "l0: &l0 \"lol\"\n";
  for (int i = 1; i <= 6; ++i) {
    std::string prev = "*l" + std::to_string(i - 1);
    laughs += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + prev;
    for (int k = 1; k < 9; ++k) laughs += ", " + prev;
    laughs += "]\n";
  }
  std::string header = "[a";
  for (int i = 1; i < 100'000; ++i) header += ".a";
  struct Case {
    std::string name;
    std::string text;
    std::string logged;  // after "While parsing config: "
  };
  const Case cases[] = {
      {"alias-loop.yaml", "a: &a\n  b: *a\n", "yaml: an alias stands inside the node it refers to"},
      {"laughs.yaml", laughs, "more than 100000 values"},
      {"lists.hcl", "a = " + std::string(20'000, '[') + std::string(20'000, ']') + "\n",
       "nested deeper than 64 levels"},
      {"tables.toml", header + "]\nx = 1\n", "nested deeper than 64 levels"},
      {"objects.json", "{\"a\":" + std::string(20'000, '[') + std::string(20'000, ']') + "}",
       "nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_ / c.name, c.text);
    for (const char* command : {"version", "echo"}) {
      SCOPED_TRACE(c.name + " " + command);
      auto r = RunService(Options({"--config", c.name, command}));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(
          r.err, HasSubstr("level=error msg=\"tools ConfigEmbedding Init MergeInConfig failed: While parsing config: " +
                           c.logged + "\""));
      EXPECT_THAT(r.out, HasSubstr(std::string(command) == "echo" ? "\"port\": 6051" : "Version: 2.9.3"));
    }
  }
}

TEST_F(ServiceBinary, BadInputEndsWithItsExitStatus) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"version"},
       {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", "abc"}},
       2,
       "tools ConfigEmbedding Init Unmarshal failed: 1 error(s) decoding: cannot parse 'http.port' as uint32: "
       "parsing \"abc\": invalid syntax\n"},
      {{"run"},
       {{"QUORVANE_PLUGIN_CLICKHOUSE_LOG_WITH_RESPONSE", "yes"}},
       2,
       "tools ConfigEmbedding Init Unmarshal failed: "},
      {{"run"},
       {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_READ_TIMEOUT", "18446744073709552"}},
       2,
       "tools ConfigEmbedding Init Unmarshal failed: 1 error(s) decoding: cannot parse 'http.read_timeout' as seconds: "
       "parsing \"18446744073709552\": value out of range (at most 3153600000)\n"},
      {{"serve"}, {}, 1, "database-clickhouse: error: "},
      {{}, {}, 1, "database-clickhouse: error: "},
      {{"run", "--port", "1"}, {}, 1, "database-clickhouse: error: "},
  };
  for (const auto& c : cases) {
    auto r = RunService(Options(c.args, c.env));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(r.out, "");
  }
  auto help = RunService(Options({"--help"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Run server"));
}

TEST_F(RunningService, ServesAndEndsInOrderOnSigtermAndSigint) {
  for (int sig : {SIGTERM, SIGINT}) {
    Start();
    EXPECT_THAT(child_->Stdout(), ::testing::MatchesRegex("Running with [1-9][0-9]* CPUs\n(.|\n)*"));
    TcpProbe probe(port_);
    ASSERT_TRUE(probe.Connected());
    EXPECT_THAT(Get(probe, "/api/health-check"), HasSubstr("\"version\":\"2.9.3\""));
    std::string config = Get(probe, "/api/module/v1/config");
    EXPECT_THAT(config, HasSubstr("{\"DiscoveryID\":0,"));
    EXPECT_THAT(config, HasSubstr("\"port\":" + std::to_string(port_)));
    EXPECT_THAT(config, Not(HasSubstr("Password")));
    // The plugin routes are part of the running service.
    EXPECT_THAT(Get(probe, "/api/v1/info"), HasSubstr("\"plugin_name\":\"database-clickhouse\""));

    child_->Signal(sig);
    child_->Signal(sig);  // a second signal changes nothing
    auto status = child_->Wait(15s);
    EXPECT_EQ(status, 0) << "signal " << sig << " ended with signal " << child_->TermSignal() << "\n"
                         << child_->Stderr();
    // The idle keep-alive connection was closed by the shutdown.
    EXPECT_TRUE(probe.WaitClosed(1s));
    EXPECT_THAT(
        child_->Stdout(),
        ::testing::ContainsRegex("message=\"registered hook finished termination in [^ ]+ \\(out of maximum 10s\\) for "
                                 "component: \\\\\"httpServer\\\\\" \\(order: 2\\)\""));
  }
}

TEST_F(RunningService, MeasuresItsTrafficReportsItsProcessAndRefusesExports) {
  Start();
  TcpProbe probe(port_);
  ASSERT_TRUE(probe.Connected());
  EXPECT_THAT(Get(probe, "/api/health-check"), HasSubstr("200 OK"));
  EXPECT_THAT(Get(probe, "/api/v1/metrics"), HasSubstr("{\"cpu\":0,\"memory\":"));
  ASSERT_TRUE(probe.Send("POST /api/v1/export HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\n[]"));
  const std::string refused = probe.ReadResponse(10s);
  EXPECT_THAT(refused, HasSubstr("501 Not Implemented"));
  EXPECT_THAT(refused, HasSubstr("Content-Length: 0"));
  const std::string metrics = Get(probe, "/metrics_v2");
  EXPECT_THAT(metrics, HasSubstr("text/plain; version=0.0.4; charset=utf-8"));
  EXPECT_THAT(metrics, HasSubstr(R"(http_requests_total{code="200",method="get",path="/api/health-check",)"
                                 R"(service="database-clickhouse"} 1)"));
  EXPECT_THAT(metrics, HasSubstr(R"(http_requests_total{code="501",method="post",path="/api/v1/export",)"));
  EXPECT_THAT(metrics, HasSubstr(R"(service="database-clickhouse",version="2.9.3"} 1)"));
  EXPECT_THAT(metrics, HasSubstr(R"(http_server_open_connections{service="database-clickhouse"} )"));
  // Log shipping's drops are shown from the start, before any broker output exists.
  EXPECT_THAT(metrics, HasSubstr("\n"
                                 R"(log_broker_dropped_lines_total{service="database-clickhouse"} 0)"
                                 "\n"));
  // Requests to these routes leave no request records.
  EXPECT_THAT(child_->Stdout(), Not(HasSubstr("Path=/api/v1/metrics")));
  EXPECT_THAT(child_->Stdout(), Not(HasSubstr("Path=/metrics_v2")));
  child_->Signal(SIGTERM);
  EXPECT_EQ(child_->Wait(15s), 0) << child_->Stderr();
}

TEST_F(RunningService, HalfSentRequestHoldsTheShutdownHookForItsLimitAndNoLonger) {
  Start();
  TcpProbe probe(port_);
  ASSERT_TRUE(probe.Connected());
  ASSERT_TRUE(probe.Send("GET /api/health-check HTTP/1.1\r\nHost: localhost\r\n"));
  std::this_thread::sleep_for(200ms);  // the server has started reading the request
  auto start = std::chrono::steady_clock::now();
  child_->Signal(SIGTERM);
  auto status = child_->Wait(25s);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 0) << child_->Stderr();
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 20s);
  EXPECT_THAT(
      child_->Stdout(),
      HasSubstr("message=\"registered hook timed out after 10s for component: \\\"httpServer\\\" (order: 2)\""));
}

TEST_F(RunningService, ServesWithTheDefaultsWhenItsFileHasAnAliasInsideItself) {
  WriteFile(dir_ / "alias-loop.yaml", "http:\n  port: &a\n    b: *a\n");
  port_ = FreePort();
  ASSERT_NE(port_, 0);
  child_ = std::make_unique<ChildProcess>(
      Options({"--config", "alias-loop.yaml", "run"}, {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", std::to_string(port_)},
                                                       {"QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL", ""}}));
  ASSERT_TRUE(WaitForStdout("HTTP server listening on")) << child_->Stdout() << child_->Stderr();
  EXPECT_THAT(child_->Stderr(), HasSubstr("While parsing config: yaml: an alias stands inside the node it refers to"));
  TcpProbe probe(port_);
  ASSERT_TRUE(probe.Connected());
  EXPECT_THAT(Get(probe, "/api/health-check"), HasSubstr("\"success\":1"));
  child_->Signal(SIGTERM);
  EXPECT_EQ(child_->Wait(15s), 0);
}

TEST_F(RunningService, PortInUseEndsTheRunWithFailure) {
  Start();
  auto second = RunService(
      Options({"--config", Missing(), "run"}, {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", std::to_string(port_)},
                                               {"QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL", ""}}));
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_THAT(second.out, HasSubstr("logLevel=error message=\"HttpServer Start ListenAndServe failed: "));
  child_->Signal(SIGTERM);
  EXPECT_EQ(child_->Wait(15s), 0);
}

}  // namespace
}  // namespace e2e
