// The built service binary as a process: commands, exit statuses, configuration sources and
// the orderly end of `run` on a signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/child_process.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kHeader =
    "ENV prefix: quorvane_plugin_clickhouse \n"
    "Default config path: /etc/quorvane/platform/plugins/database-clickhouse/config.json\n";

class ServiceBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(e2e::ServiceBinary())) << e2e::ServiceBinary();
    char tmpl[] = "/tmp/e2e-binary-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Options with the log file inside the test's directory and a config path that does not exist.
  ChildOptions Options(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_LOG_PATH", (dir_ / "log" / "service.log").string());
    return {.args = std::move(args), .env = std::move(env), .cwd = dir_.string()};
  }
  std::string Missing() const { return (dir_ / "absent.json").string(); }

  void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  std::filesystem::path dir_;
};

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
  auto r = RunService(Options({"--config", "c.json", "echo", "--format", "env"},
                              {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", "6100"},
                               {"QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST", ""}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\nQUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT=6100\n"));
  EXPECT_THAT(r.out, HasSubstr("\nQUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_VHOST=\n"));
}

TEST_F(ServiceBinary, BadInputEndsWithItsExitStatus) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"version"}, {{"QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", "abc"}}, 2,
       "tools ConfigEmbedding Init Unmarshal failed: 1 error(s) decoding: cannot parse 'http.port' as uint32: "
       "parsing \"abc\": invalid syntax\n"},
      {{"run"}, {{"QUORVANE_PLUGIN_CLICKHOUSE_LOG_WITH_RESPONSE", "yes"}}, 2,
       "tools ConfigEmbedding Init Unmarshal failed: "},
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

TEST_F(ServiceBinary, RunEndsInOrderOnSigtermAndSigint) {
  for (int sig : {SIGTERM, SIGINT}) {
    ChildProcess child(Options({"--config", Missing(), "run"}));
    ASSERT_TRUE(child.ReadUntil([](const std::string& out, const std::string&) { return out.find('\n') != std::string::npos; }, 10s))
        << child.Stderr();
    EXPECT_THAT(child.Stdout(), ::testing::MatchesRegex("Running with [1-9][0-9]* CPUs\n.*"));
    child.Signal(sig);
    child.Signal(sig);  // a second signal changes nothing
    auto status = child.Wait(15s);
    EXPECT_EQ(status, 0) << "signal " << sig << " ended with signal " << child.TermSignal() << "\n" << child.Stderr();
  }
}

}  // namespace
}  // namespace e2e
