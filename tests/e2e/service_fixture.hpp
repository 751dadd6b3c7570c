#pragma once
// Fixtures for tests of the built binary: a scratch directory with the log file in it, and
// `run` started on a free port and listening.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/child_process.hpp"
#include "tests/e2e/tcp_probe.hpp"

namespace e2e {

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

// `run` with its HTTP server on a free port, started and listening. Without discovery unless
// the test names one: the service then serves on its own.
class RunningService : public ServiceBinary {
 protected:
  void Start(std::map<std::string, std::string> env = {}) {
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT", std::to_string(port_));
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL", "");
    child_ = std::make_unique<ChildProcess>(Options({"--config", Missing(), "run"}, std::move(env)));
    ASSERT_TRUE(WaitForStdout("HTTP server listening on")) << child_->Stdout() << child_->Stderr();
  }
  // True once standard output contains `text`.
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return child_->ReadUntil(
        [&text](const std::string& out, const std::string&) { return out.find(text) != std::string::npos; }, timeout);
  }
  std::string Get(TcpProbe& probe, const std::string& path) {
    if (!probe.Send("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n")) return {};
    return probe.ReadResponse(std::chrono::seconds(10));
  }

  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace e2e
