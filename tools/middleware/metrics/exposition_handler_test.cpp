/*
 * Exercises the exposition handler over a real local server. Served builds a factory from the
 * given options, mounts its Metrics handler on a GET route and starts a server that passes each
 * request to that engine. Get sends a request with raw header lines. The tests check the content
 * type chosen from Accept and the gzip choice from Accept-Encoding. They also check that a failing
 * collector yields 500 answers, which are counted in the handler's own error family.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "tools/middleware/metrics/factory.hpp"
#include "tools/web/engine.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace middleware::metrics {
namespace {

// Fails its first `failures` collections, then reports nothing.
class Failing final : public prometheus::Collector {
 public:
  explicit Failing(int failures) : failures_(failures) {}
  std::vector<std::string> Describe() const override { return {"broken"}; }
  rt::Status Collect(std::vector<prometheus::Family>&) const override {
    // fetch_sub returns the value before the decrement, so with failures 2 the first two
    // collections see 2 and 1 and fail, and every later one sees 0 or less and succeeds.
    if (failures_.fetch_sub(1) > 0) return rt::Fail("read /proc/self/stat: gone");
    return {};
  }

 private:
  // Atomic and mutable because Collect is const yet must count down across calls.
  mutable std::atomic<int> failures_;
};

// Members are declared in this order so the server, destroyed first, stops before the engine its
// callback uses goes away; the callback captures this, so the object must stay where it was built.
struct Served {
  std::shared_ptr<MetricsFactory> factory;
  web::Engine engine;
  std::unique_ptr<web::testing::RunningServer> server;

  explicit Served(std::vector<Option> opts) : factory(NewMetricsFactory(std::move(opts))) {
    engine.GET("/metrics_v2", factory->Metrics());
    server =
        std::make_unique<web::testing::RunningServer>(web::ServerOptions{}, [this](web::Ctx& c) { engine.Serve(c); });
  }
  // headers are raw header lines, each ending in CRLF, sent as they stand.
  rt::Result<web::testing::Response> Get(std::string headers = {}) {
    return web::testing::Request(server->Port(), "GET", "/metrics_v2", {}, headers);
  }
};

TEST(ExpositionHandler, AnswersTextOrOpenMetricsWithTheirContentTypes) {
  Served s({WithServiceName("database-clickhouse")});
  auto text = s.Get();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 200);
  EXPECT_EQ(text->headers.Get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_FALSE(text->headers.Has("Content-Encoding"));
  // In text 0.0.4 the counter's TYPE line keeps the _total suffix, and both error causes show 0
  // before any failure.
  EXPECT_NE(text->body.find("# TYPE process_cpu_seconds_total counter\n"), std::string::npos);
  EXPECT_NE(text->body.find(R"(metrics_handler_errors_total{cause="encoding",service="database-clickhouse"} 0)"),
            std::string::npos);
  EXPECT_NE(text->body.find(R"(metrics_handler_errors_total{cause="gathering",service="database-clickhouse"} 0)"),
            std::string::npos);

  auto om = s.Get("Accept: application/openmetrics-text; version=1.0.0\r\n");
  ASSERT_TRUE(om);
  EXPECT_EQ(om->headers.Get("Content-Type"), "application/openmetrics-text; version=1.0.0; charset=utf-8");
  // OpenMetrics names the counter family without _total, and its body must end with the EOF
  // marker.
  EXPECT_NE(om->body.find("# TYPE process_cpu_seconds counter\n"), std::string::npos);
  EXPECT_TRUE(om->body.ends_with("# EOF\n"));
}

TEST(ExpositionHandler, CompressesWhenTheClientAcceptsGzip) {
  Served s({WithServiceName("database-clickhouse")});
  auto zipped = s.Get("Accept-Encoding: gzip, deflate\r\n");
  ASSERT_TRUE(zipped);
  EXPECT_EQ(zipped->status, 200);
  EXPECT_EQ(zipped->headers.Get("Content-Encoding"), "gzip");
  EXPECT_EQ(zipped->headers.Get("Vary"), "Accept-Encoding");
  ASSERT_GE(zipped->body.size(), 2u);
  // The first two bytes are the gzip identification bytes.
  EXPECT_EQ(static_cast<unsigned char>(zipped->body[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(zipped->body[1]), 0x8b);
  // q=0 refuses gzip, so the body comes back as plain text starting with a HELP line.
  auto refused = s.Get("Accept-Encoding: gzip;q=0\r\n");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->headers.Has("Content-Encoding"));
  EXPECT_TRUE(refused->body.starts_with("# HELP"));
}

TEST(ExpositionHandler, AGatheringFailureIsAnswered500AndCounted) {
  auto registry = std::make_shared<prometheus::Registry>();
  // WithCollectors replaces the default process and runtime collectors, so Failing is the only
  // collector gathered besides the factory's own families.
  Served s({WithRegistry(registry), WithCollectors({std::make_shared<Failing>(2)}), WithServiceName("svc")});
  EXPECT_EQ(s.factory->Registry(), registry);
  for (int i = 0; i < 2; ++i) {
    auto r = s.Get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    // The 500 body wraps the collector's error under the registry's gather message.
    EXPECT_EQ(r->body,
              "metrics gathering failed: prometheus Registry Gather Collect failed: read /proc/self/stat: gone");
  }
  auto r = s.Get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The third scrape succeeds and shows both failures counted under cause gathering.
  EXPECT_NE(r->body.find(R"(metrics_handler_errors_total{cause="gathering",service="svc"} 2)"), std::string::npos)
      << r->body;
  EXPECT_NE(r->body.find(R"(metrics_handler_errors_total{cause="encoding",service="svc"} 0)"), std::string::npos);
}

}  // namespace
}  // namespace middleware::metrics
