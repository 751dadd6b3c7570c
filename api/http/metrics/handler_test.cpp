/*
 * Tests the metrics route on a real server with single probes replaced, checking the answer, the
 * error path and the constructor's refusal of missing parts.
 */
#include "api/http/metrics/handler.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/web/engine.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http::metrics {
namespace {

// One served route: the handler runs first and a trailing handler answers 418 if the chain goes
// on; the logger captures what the REST service logs.
struct Served {
  std::shared_ptr<logging::testing::CapturingLogger> logger = std::make_shared<logging::testing::CapturingLogger>();
  web::Engine engine;
  std::unique_ptr<web::testing::RunningServer> server;

  explicit Served(metrics_service::Probes probes) {
    auto h = NewHandler(std::make_shared<metrics_service::Service>(logging::NoopLogger(), std::move(probes)),
                        std::make_shared<rest_service::RestService>(logger));
    engine.GET(
        "/api/v1/metrics", [h](web::Ctx& c) { h->GetMetrics(c); },
        [](web::Ctx& c) { c.String(418, "the chain went on"); });
    server =
        std::make_unique<web::testing::RunningServer>(web::ServerOptions{}, [this](web::Ctx& c) { engine.Serve(c); });
  }
  rt::Result<web::testing::Response> Get() { return web::testing::Request(server->Port(), "GET", "/api/v1/metrics"); }
};

TEST(ProcessMetricsRoute, AnswersCpuAndMemoryWithTheFirstCpuZeroAndStopsTheChain) {
  metrics_service::Probes probes = metrics_service::ProcfsProbes();
  // Resident 1 byte of 3 machine bytes gives memory 33.33…%; the printed digits 33.33333206176758
  // are those of a single-precision value widened to double.
  probes.resident_bytes = [](pid_t) -> rt::Result<std::uint64_t> { return 1; };
  probes.machine_memory_bytes = []() -> rt::Result<std::uint64_t> { return 3; };
  Served s(probes);
  auto first = s.Get();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(first->body, R"({"cpu":0,"memory":33.33333206176758})");

  // From the second call on, cpu is only checked to be non-negative, since it depends on real work
  // done between calls.
  auto second = s.Get();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  const auto doc = boost::json::parse(second->body).as_object();
  EXPECT_EQ(doc.size(), 2u);
  EXPECT_GE(doc.at("cpu").to_number<double>(), 0);
}

TEST(ProcessMetricsRoute, AProcessThatCannotBeObservedIsAnUnhandledError) {
  metrics_service::Probes probes = metrics_service::ProcfsProbes();
  // A process that cannot be opened answers 500 with a generic message; the probe's text goes only
  // into the log, behind the service's prefix.
  probes.open_process = [](pid_t) -> rt::Status { return rt::Fail("stat /proc/1: permission denied"); };
  Served s(probes);
  auto r = s.Get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  const auto doc = boost::json::parse(r->body).as_object();
  EXPECT_EQ(doc.at("title").as_string(), "Unhandled error");
  EXPECT_EQ(doc.at("message").as_string(), "internal server error");
  EXPECT_TRUE(s.logger->Contains("metrics_service Service DoStats NewProcess failed: stat /proc/1: permission denied"));
}

TEST(ProcessMetricsRoute, RefusesToBeBuiltWithoutItsParts) {
  auto rest = std::make_shared<rest_service::RestService>(logging::NoopLogger());
  auto service = std::make_shared<metrics_service::Service>(logging::NoopLogger());
  EXPECT_THROW(NewHandler(nullptr, rest), std::invalid_argument);
  EXPECT_THROW(NewHandler(service, nullptr), std::invalid_argument);
  // The message itself is checked here; EXPECT_THROW above checks only the type.
  try {
    NewHandler(nullptr, nullptr);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "is nil!");
  }
}

}  // namespace
}  // namespace api::http::metrics
