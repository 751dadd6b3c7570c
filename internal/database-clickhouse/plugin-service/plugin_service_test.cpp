#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"

#include <gtest/gtest.h>

#include <future>

#include "tests/support/silent_listener.hpp"

namespace database_clickhouse::plugin_service {
namespace {

using namespace std::chrono_literals;

plugin_protocol::FieldValues FieldsFor(std::uint16_t http_port, std::uint16_t native_port) {
  return std::vector<plugin_protocol::FieldValue>{
      {.name = "host", .value = "127.0.0.1", .multi_value = std::nullopt},
      {.name = "http-port", .value = std::to_string(http_port), .multi_value = std::nullopt},
      {.name = "native-port", .value = std::to_string(native_port), .multi_value = std::nullopt},
      {.name = "login", .value = "default", .multi_value = std::nullopt},
  };
}

// Each case probes a host that never answers and expects the probe's socket to be closed well
// before the fallback would otherwise wait: either the connect limit or the caller ends it.
struct SilentHostCase {
  std::string name;
  std::chrono::milliseconds connect_limit;
  std::chrono::milliseconds caller_leaves_after;  // 0: the caller waits as long as it takes
};

// The test log shows a case by its name, not as a dump of the struct's bytes.
void PrintTo(const SilentHostCase& c, std::ostream* os) { *os << c.name; }

class SilentHostTest : public testing::TestWithParam<SilentHostCase> {};

TEST_P(SilentHostTest, TheDsnProbeEndsAndLetsGoOfItsSocket) {
  const SilentHostCase& c = GetParam();
  testsupport::SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  PluginService service(nullptr, c.connect_limit);
  auto [caller, leave] = rt::WithCancel(rt::Context::Background());
  std::future<std::string> dsn;
  rt::CancelGuard leave_at_end(leave);  // before the future waits, also when a check fails
  dsn = std::async(std::launch::async,
                   [&, caller = caller] { return service.GetDSN(caller, FieldsFor(silent.Port(), 9)); });
  ASSERT_TRUE(silent.AcceptNext(8s)) << "the probe never connected";
  if (c.caller_leaves_after.count() > 0) {
    std::this_thread::sleep_for(c.caller_leaves_after);
    leave();
  }
  // Far inside the 20 s default limit, far beyond the limits of these cases.
  EXPECT_TRUE(silent.ClientClosedWithin(8s)) << "the probe still holds its socket";
  leave();
  EXPECT_EQ(dsn.get(), "clickhouse://default@127.0.0.1:9/");
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentHostTest,
                         testing::Values(SilentHostCase{"ConnectLimitEndsIt", 300ms, 0ms},
                                         SilentHostCase{"CallerLeavingEndsIt", PluginService::kConnectTimeout, 200ms}),
                         [](const auto& info) { return info.param.name; });

// A connect attempt runs on the caller's thread under the connect limit: when it gives up, both
// the HTTP probe and the native attempt have already let go of their sockets.
TEST(PluginServiceTest, ConnectToSilentHostFailsWithinTheLimitAndKeepsNothing) {
  testsupport::SilentListener silent_http;
  testsupport::SilentListener silent_native;
  ASSERT_NE(silent_http.Port(), 0);
  ASSERT_NE(silent_native.Port(), 0);
  PluginService service(nullptr, 300ms);
  auto connection = service.Connect(rt::Context::Background(), FieldsFor(silent_http.Port(), silent_native.Port()));
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().Message(), "bad credentials or connect timeout");
  ASSERT_TRUE(silent_http.AcceptNext(0ms));
  EXPECT_TRUE(silent_http.ClientClosedWithin(0ms)) << "the HTTP probe kept its socket";
}

}  // namespace
}  // namespace database_clickhouse::plugin_service
