/*
 * Drives the four measuring middleware and the exposition handler in-process.
 * MeasuredRouter::Build makes a factory with a test exemplar source and a service label, then
 * installs the middleware in front of a few routes. Do runs a hand-built request through the
 * engine, with an optional trace id in its context. Each test then scrapes /metrics_v2, which sits
 * behind the middleware too, and looks for whole exposition lines. Every middleware records only
 * after the chain returns, so a scrape never contains its own observation.
 */
#include "tools/middleware/metrics/factory.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "tools/web/engine.hpp"

namespace middleware::metrics {
namespace {

using namespace std::chrono_literals;

// Its value is its own address, which no other object can share, so it serves as a key unique to
// these tests.
const void* const kTraceKey = &kTraceKey;

// The exemplar of a test request: the trace id the test put into its context.
prometheus::Labels TestExemplar(const rt::Context& ctx) {
  const auto* id = ctx.ValueAs<std::string>(kTraceKey);
  // Falls back to a fixed 32-character id when the context carries no trace.
  return {{"traceID", id ? *id : std::string(32, '0')}};
}

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
};

// The router of these tests: the four middleware in the order the service uses, a few routes.
class MeasuredRouter : public ::testing::Test {
 protected:
  void Build(std::vector<Option> opts) {
    opts.push_back(WithExemplar(TestExemplar));
    opts.push_back(WithServiceName("database-clickhouse"));
    factory_ = NewMetricsFactory(std::move(opts));
    // Each middleware runs the rest of the chain before recording, so observations land in reverse
    // order: request count first, request size last.
    engine_.Use(factory_->RequestSize(), factory_->RequestDuration(), factory_->ResponseSize(),
                factory_->RequestsTotal());
    engine_.GET("/api/health-check", [](web::Ctx& c) { c.JSON(200, R"({"success":1})"); });
    engine_.POST("/api/v1/archive/:id/download", [](web::Ctx& c) { c.AbortWithStatus(501); });
    engine_.GET("/slow", [](web::Ctx& c) {
      // 160 ms is past the second latency bound of 0.15 s, which the latency test relies on.
      std::this_thread::sleep_for(160ms);
      c.String(200, "late");
    });
    engine_.GET("/metrics_v2", factory_->Metrics());
  }

  // No network is involved: the request is built directly, served synchronously, and the answer
  // read back from the context.
  Answer Do(std::string method, std::string target, std::vector<std::pair<std::string, std::string>> headers = {},
            std::string trace = {}) {
    web::Request req;
    req.method = std::move(method);
    EXPECT_TRUE(req.SetTarget(target));
    for (auto& [k, v] : headers) req.headers.Add(k, v);
    rt::Context ctx = rt::Context::Background();
    // Only a non-empty trace is stored, so requests without one get TestExemplar's fallback.
    if (!trace.empty()) ctx = rt::WithValue(ctx, kTraceKey, trace);
    web::Ctx c(std::move(req), ctx);
    engine_.Serve(c);
    return {c.ResponseStatus(), c.ResponseBody(), std::string(c.ResponseHeaders().Get("Content-Type"))};
  }

  std::string Scrape(std::string accept = {}) {
    // An empty Accept value still selects the text format.
    auto a = Do("GET", "/metrics_v2", {{"Accept", accept}});
    EXPECT_EQ(a.status, 200);
    return a.body;
  }

  std::shared_ptr<MetricsFactory> factory_;
  web::Engine engine_;
};

// Matches whole lines, so an expected line ending in " 2" cannot be satisfied by one ending in "
// 20".
bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

TEST_F(MeasuredRouter, CountsByMethodCodeAndRoutePatternWithTheServiceLabel) {
  Build({WithCollectors({})});
  // The query string does not split the series: path is the route pattern, so both health checks
  // count under one.
  Do("GET", "/api/health-check");
  Do("GET", "/api/health-check?probe=1");
  Do("POST", "/api/v1/archive/7/download");
  // An unmatched route answers 404 with an empty path label.
  Do("GET", "/no/such/route");
  Do("Get", "/api/health-check");
  const std::string text = Scrape();
  // Request size is 17 + 3 + 8 = 28 for the plain check and 25 + 3 + 8 = 36 with the query, 64 in
  // all; response size is the 13-byte JSON body twice, 26, while the aborted 501 wrote no body.
  for (
      const std::string line : {
          R"(http_requests_total{code="200",method="get",path="/api/health-check",service="database-clickhouse"} 2)",
          R"(http_requests_total{code="501",method="post",path="/api/v1/archive/:id/download",service="database-clickhouse"} 1)",
          R"(http_requests_total{code="404",method="get",path="",service="database-clickhouse"} 1)",
          // The router knows methods only as sent in capitals: "Get" matches no route.
          R"(http_requests_total{code="404",method="unknown",path="",service="database-clickhouse"} 1)",
          R"(http_request_duration_seconds_count{code="404",method="get",path="",service="database-clickhouse"} 1)",
          R"(http_request_size_bytes_count{code="200",method="get",path="/api/health-check",service="database-clickhouse"} 2)",
          // "/api/health-check" + "GET" + "HTTP/1.1", then the same with "?probe=1"
          R"(http_request_size_bytes_sum{code="200",method="get",path="/api/health-check",service="database-clickhouse"} 64)",
          R"(http_response_size_bytes_sum{code="200",method="get",path="/api/health-check",service="database-clickhouse"} 26)",
          R"(http_response_size_bytes_sum{code="501",method="post",path="/api/v1/archive/:id/download",service="database-clickhouse"} 0)",
      }) {
    // Prints the whole scrape on failure so the missing line can be compared.
    EXPECT_TRUE(HasLine(text, line)) << line << "\n---\n" << text;
  }
}

TEST_F(MeasuredRouter, LatencyBucketsCountOnlyFromTheFirstBoundTheRequestDidNotPass) {
  Build({WithCollectors({})});
  Do("GET", "/slow");
  const std::string text = Scrape();
  const std::string labels = R"(code="200",method="get",path="/slow",service="database-clickhouse")";
  // The request took at least 0.16 s: not within 0.1 or 0.15000000000000002.
  EXPECT_TRUE(HasLine(text, "http_request_duration_seconds_bucket{" + labels + R"(,le="0.1"} 0)")) << text;
  EXPECT_TRUE(HasLine(text, "http_request_duration_seconds_bucket{" + labels + R"(,le="0.15000000000000002"} 0)"));
  // Bounds come from ExponentialBuckets(0.1, 1.5, 5), that is 0.1, 0.15, 0.225, 0.3375 and 0.50625
  // printed with their floating-point error. The higher ones are checked only for presence, not
  // count, so a run slower than them still passes; +Inf always holds the one observation.
  EXPECT_NE(text.find("http_request_duration_seconds_bucket{" + labels + R"(,le="0.22500000000000003"})"),
            std::string::npos);
  EXPECT_NE(text.find("http_request_duration_seconds_bucket{" + labels + R"(,le="0.3375"})"), std::string::npos);
  EXPECT_NE(text.find("http_request_duration_seconds_bucket{" + labels + R"(,le="0.5062500000000001"})"),
            std::string::npos);
  EXPECT_TRUE(HasLine(text, "http_request_duration_seconds_bucket{" + labels + R"(,le="+Inf"} 1)"));
}

TEST_F(MeasuredRouter, ExemplarsShowOnlyInOpenMetricsOnTheCounterAndTheHistogram) {
  Build({WithCollectors({})});
  const std::string trace = "4bf92f3577b34da6a3ce929d0e0e4736";
  Do("GET", "/api/health-check", {}, trace);
  const std::string text = Scrape();
  // The text format carries no exemplars at all.
  EXPECT_EQ(text.find("traceID"), std::string::npos);
  EXPECT_EQ(text.find(" # "), std::string::npos);

  const std::string om = Scrape("application/openmetrics-text; version=1.0.0");
  const std::string labels = R"(code="200",method="get",path="/api/health-check",service="database-clickhouse")";
  const std::string exemplar = R"( # {traceID=")" + trace + R"("})";
  // After the exemplar labels come the exemplar's own value, 1, and a further field.
  EXPECT_NE(om.find("http_requests_total{" + labels + "} 1" + exemplar + " 1 "), std::string::npos) << om;
  // The fast health check falls in the lowest bucket, so that bucket carries the exemplar.
  EXPECT_NE(om.find("http_request_duration_seconds_bucket{" + labels + R"(,le="0.1"} 1)" + exemplar), std::string::npos)
      << om;
  for (const std::string summary : {"http_request_size_bytes", "http_response_size_bytes"}) {
    const auto at = om.find(summary + "_sum{" + labels + "}");
    ASSERT_NE(at, std::string::npos);
    // Summaries take no exemplar: the _sum line, cut at its newline, contains no " # ".
    EXPECT_EQ(om.substr(at, om.find('\n', at) - at).find(" # "), std::string::npos) << summary;
  }
  EXPECT_TRUE(om.ends_with("# EOF\n"));
}

TEST_F(MeasuredRouter, EverySeriesOfTheExpositionCarriesTheServiceLabel) {
  // Without WithCollectors, the default process and runtime collectors are registered, and the
  // build version reaches the build info series.
  Build({WithBuildVersion("2.9.3")});
  Do("GET", "/api/health-check");
  for (const std::string accept : {"", "application/openmetrics-text"}) {
    SCOPED_TRACE(accept);
    const std::string text = Scrape(accept);
    std::istringstream in(text);
    int series = 0;
    for (std::string line; std::getline(in, line);) {
      // Skips blank and comment lines; every other line is a sample.
      if (line.empty() || line[0] == '#') continue;
      ++series;
      EXPECT_NE(line.find(R"(service="database-clickhouse")"), std::string::npos) << line;
    }
    EXPECT_GT(series, 20);
    for (const std::string family :
         {"process_cpu_seconds_total", "process_open_fds", "process_max_fds", "process_virtual_memory_bytes",
          "process_virtual_memory_max_bytes", "process_resident_memory_bytes", "process_start_time_seconds",
          "process_threads", "http_server_open_connections", "metrics_handler_errors_total"}) {
      // The leading newline anchors the name at a line start, so a longer name that merely ends
      // with it does not match.
      EXPECT_NE(text.find("\n" + family + "{"), std::string::npos) << family;
    }
    EXPECT_NE(text.find(R"(connector_build_info{compiler=")"), std::string::npos);
    EXPECT_NE(text.find(R"(",service="database-clickhouse",version="2.9.3"} 1)"), std::string::npos);
    // Nothing that reads as a Go runtime figure.
    EXPECT_EQ(text.find("\ngo_"), std::string::npos);
  }
}

TEST_F(MeasuredRouter, ExtraLabelsComeFromTheRequest) {
  // The extra label's value comes from the route parameter, here 7.
  Build({WithCollectors({}), WithExtraLabel("archive", [](const web::Ctx& c) { return c.Param("id"); })});
  Do("POST", "/api/v1/archive/7/download");
  EXPECT_TRUE(HasLine(
      Scrape(),
      R"(http_requests_total{archive="7",code="501",method="post",path="/api/v1/archive/:id/download",service="database-clickhouse"} 1)"));
}

TEST(MetricsFactory, AFamilyIsRegisteredOnlyOnce) {
  auto factory = NewMetricsFactory({WithCollectors({})});
  (void)factory->RequestsTotal();
  // A second registration of the same family throws.
  EXPECT_THROW((void)factory->RequestsTotal(), std::invalid_argument);
  (void)factory->Metrics();
  // Metrics registers its error family once per factory, so a repeated call is allowed.
  EXPECT_NO_THROW((void)factory->Metrics());
}

}  // namespace
}  // namespace middleware::metrics
