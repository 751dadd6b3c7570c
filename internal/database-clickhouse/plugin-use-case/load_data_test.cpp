#include <gtest/gtest.h>

#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "tests/support/silent_listener.hpp"
#include "tools/runtime/task_pool.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

using namespace std::chrono_literals;

// The reader of a load holds a share of the service; once the load's record is gone that
// share must be back, or a reader is still running (or was never joined).
TEST(LoadDataTest, EndingALoadStopsAndJoinsItsReader) {
  testsupport::SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  auto service = std::make_shared<plugin_service::PluginService>();  // the full 20 s connect limit
  // A kept thread: the reader's share must go with its task, though its thread stays.
  UseCase use_case(service, nullptr, "test", std::make_shared<rt::TaskPool>(1));
  const long shares_before = service.use_count();

  plugin_protocol::LoadDataRequest req;
  req.connect_fields = std::vector<plugin_protocol::FieldValue>{
      {.name = "host", .value = "127.0.0.1", .multi_value = std::nullopt},
      {.name = "http-port", .value = std::to_string(silent.Port()), .multi_value = std::nullopt},
  };
  req.query_fields =
      std::vector<plugin_protocol::FieldValue>{{.name = "sql", .value = "SELECT 1", .multi_value = std::nullopt}};
  req.limit = 1;
  {
    auto load = use_case.LoadData(rt::Context::Background(), req);
    ASSERT_TRUE(silent.AcceptNext(8s)) << "the reader never started connecting";
    EXPECT_GT(service.use_count(), shares_before);
  }
  EXPECT_EQ(service.use_count(), shares_before) << "the reader outlived its load";
  EXPECT_TRUE(silent.ClientClosedWithin(0ms)) << "the reader's socket is still open";
}

}  // namespace
}  // namespace database_clickhouse::plugin_use_case
