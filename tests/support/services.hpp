#pragma once
// Addresses of the real test servers that scripts/services.sh starts. A test that needs one
// calls RequireService(): without the server it is skipped locally, and fails under CI=true.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

// Keys of services.env (CLICKHOUSE_HOST, CLICKHOUSE_TCP_PORT, RABBITMQ_PORT, ...), or nullopt
// when the services are not running.
std::optional<std::map<std::string, std::string>> LoadServices();
std::string ServiceValue(const std::string& key);

}  // namespace testsupport

// Skips (or under CI fails) the current test when the test servers are not up.
#define REQUIRE_SERVICES()                                                           \
  do {                                                                               \
    if (!::testsupport::LoadServices()) {                                            \
      const char* ci = std::getenv("CI");                                            \
      if (ci && std::string(ci) == "true") FAIL() << "test servers are not running"; \
      GTEST_SKIP() << "test servers are not running (scripts/services.sh start)";    \
    }                                                                                \
  } while (0)
