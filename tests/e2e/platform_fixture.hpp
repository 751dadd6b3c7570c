#pragma once
// The built binary as a member of the platform: an in-process discovery service and the test
// broker, to which a registered module ships its log.
#include <signal.h>

#include <map>
#include <string>

#include "tests/e2e/service_fixture.hpp"
#include "tests/support/fake_discovery.hpp"
#include "tests/support/services.hpp"

namespace e2e {

using testsupport::FakeDiscovery;

// The log line of a module that the discovery service has registered.
inline constexpr char kRegistrySuccess[] = "message=\"plugin-service registry success\"";

class PlatformService : public RunningService {
 protected:
  void SetUp() override {
    RunningService::SetUp();
    // A registered module ships its log to the broker.
    REQUIRE_SERVICES();
  }
  // With the test broker unless `env` names another.
  void StartWithDiscovery(std::map<std::string, std::string> env = {}) { Start(PlatformEnv(std::move(env))); }
  // `env` completed with the discovery service, a back URL and the test broker.
  std::map<std::string, std::string> PlatformEnv(std::map<std::string, std::string> env) {
    back_url_ = "http://127.0.0.1:" + std::to_string(FreePort());
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL", discovery_.Url());
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_MODULE_BACK_URL", back_url_);
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_HOST", testsupport::ServiceValue("RABBITMQ_HOST"));
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PORT", testsupport::ServiceValue("RABBITMQ_PORT"));
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_USER", testsupport::ServiceValue("RABBITMQ_USER"));
    env.emplace("QUORVANE_PLUGIN_CLICKHOUSE_RABBIT_MQ_PASSWORD", testsupport::ServiceValue("RABBITMQ_PASSWORD"));
    return env;
  }
  // Sends SIGTERM and answers the exit status (-1 when the process did not end).
  int Terminate() {
    child_->Signal(SIGTERM);
    auto status = child_->Wait(std::chrono::seconds(30));
    EXPECT_TRUE(status.has_value()) << child_->Stderr();
    return status.value_or(-1);
  }

  FakeDiscovery discovery_;
  std::string back_url_;
};

}  // namespace e2e
