/*
 * Checks the dropped-lines counter of Components on the /metrics_v2 route. It must show zero at
 * the start and, later, the lines a full broker output dropped. A RabbitmqHook is built with a
 * publisher that never delivers and a small queue, then fed 100 records. Its drop count is
 * compared with the scraped series after the hook is gone.
 */
#include "cmd/components.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/hooks/rabbitmq_hook.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace cmd {
namespace {

using ::testing::HasSubstr;

// A broker that is away for as long as the output lives.
class AwayBroker final : public logging::LinePublisher {
 public:
  // Blocks until the context ends, so no line ever leaves the queue and later records are dropped
  // once it is full.
  rt::Status PublishLine(const rt::Context& ctx, const std::string&, const std::string&) override {
    ctx.Wait();
    return rt::Fail(ctx.Err());
  }
};

std::string Scrape(std::uint16_t port) {
  auto r = web::testing::Request(port, "GET", "/metrics_v2", {}, {});
  return r ? r->body : "scrape failed: " + r.error().Message();
}

TEST(Components, TheLinesABrokerOutputDropsAreCountedOnTheMetricsRouteFromZero) {
  config::Config cfg;
  config::ApplyDefaults(cfg);
  Components components(cfg);
  auto router = components.Router();
  web::testing::RunningServer server(web::ServerOptions{}, [router](web::Ctx& c) { router->Serve(c); });
  const std::string series = R"(log_broker_dropped_lines_total{service="database-clickhouse"} )";

  const std::string before = Scrape(server.Port());
  EXPECT_THAT(before, HasSubstr("# TYPE log_broker_dropped_lines_total counter\n"));
  EXPECT_THAT(before, HasSubstr("\n" + series + "0\n"));

  // A broker output as the broker initialisation builds it, with room for a few lines only.
  std::uint64_t dropped = 0;
  {
    // 4096 bytes hold only a few lines, and a zero flush grace gives the queue no time to empty
    // when the hook goes.
    logging::ShippingQueueOptions small{.max_bytes = 4096, .flush_grace = std::chrono::milliseconds(0)};
    logging::RabbitmqHook hook(logging::StandardFormatter(), std::make_shared<AwayBroker>(), "k",
                               components.ShippingDropped()->CountingInto(small));
    for (int i = 0; i < 100; ++i) {
      logging::Record r{.time = std::chrono::system_clock::now(),
                        .level = logging::Level::Info,
                        .message = "line " + std::to_string(i),
                        .fields = {},
                        .context = std::nullopt};
      // Fire reports success even for a record that the full queue drops.
      ASSERT_TRUE(hook.Fire(r));
    }
    // The count is read while the hook still exists; the scrape below runs after the hook is
    // destroyed.
    dropped = hook.GetStats().dropped;
  }
  ASSERT_GT(dropped, 0u);
  // The count outlives the output.
  EXPECT_THAT(Scrape(server.Port()), HasSubstr("\n" + series + std::to_string(dropped) + "\n"));
}

}  // namespace
}  // namespace cmd
