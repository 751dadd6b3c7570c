/*
 * Tests the router end to end, serving it on a local server with every handler built over a use
 * case that has no database. Request records and recovery reports go to two capturing loggers,
 * which each test drains with Take. The tests cover status, body and log record per route, the
 * configuration and trace routes, recovery inside the logger, the metrics exposition with its
 * exemplars, process metrics, and whether each registered route appears in the API document.
 */
#include "api/http/router.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <sstream>
#include <stdexcept>

#include "api/http/swagger/assets.hpp"
#include "tools/ascii/ascii.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/telemetry/span.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http {
namespace {

// Offers only the basic group, so routes of the wider groups answer 501 without a database.
class BasicUseCase : public plugin_use_case::Interface {
 public:
  rt::Status CheckConnection(const rt::Context&, const plugin_protocol::ConnectRequest&) override {
    return rt::Fail("no database here");
  }
  rt::Result<plugin_protocol::GetColumnsResponse> GetColumns(const rt::Context&,
                                                             const plugin_protocol::GetColumnsRequest&) override {
    return rt::Fail("no database here");
  }
  // Only plugin_name is set; the plugin route test looks for exactly this value in the answer.
  plugin_protocol::InfoResponse Info(const rt::Context&) override {
    plugin_protocol::InfoResponse r;
    r.plugin_name = "test plugin";
    return r;
  }
  // Empty queues; no test here reaches load data.
  plugin_use_case::LoadDataQueues LoadData(const rt::Context&, const plugin_protocol::LoadDataRequest&) override {
    return {};
  }
};

// Each test gets a fresh router and server. ApplyDefaults runs before NewRouter because the router
// keeps a reference to cfg_.
class ConnectorRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    config::ApplyDefaults(cfg_);
    auto rest = std::make_shared<rest_service::RestService>(logging::NoopLogger());
    auto use_case = std::make_shared<BasicUseCase>();
    router_ =
        NewRouter({.health_check = std::make_shared<health_check::Handler>([] { return std::string("2.9.3"); }),
                   .process_metrics = metrics::NewHandler(metrics_service::NewService(logging::NoopLogger()), rest),
                   .plugin_api = plugin_api::NewHandler(rest, use_case, logging::NoopLogger()),
                   .export_api = export_api::NewHandler(rest, use_case, logging::NoopLogger()),
                   .request_logger = requests_,
                   .recovery_logger = reports_},
                  cfg_);
    // The handler holds its own copy of the shared pointer, so the router lives as long as the
    // server's handler does.
    server_ = std::make_unique<web::testing::RunningServer>(web::ServerOptions{},
                                                            [r = router_](web::Ctx& c) { r->Serve(c); });
  }
  // Sends a request with an empty body; extra headers are given as raw header lines, each ending
  // in "\r\n".
  rt::Result<web::testing::Response> Do(std::string method, std::string target, std::string headers = {}) {
    return web::testing::Request(server_->Port(), method, target, {}, headers);
  }

  // Members are destroyed in reverse order, so server_ stops first, and cfg_, which the
  // configuration route reads by reference, outlives router_ and server_.
  config::Config cfg_;
  std::shared_ptr<logging::testing::CapturingLogger> requests_ = std::make_shared<logging::testing::CapturingLogger>();
  std::shared_ptr<logging::testing::CapturingLogger> reports_ = std::make_shared<logging::testing::CapturingLogger>();
  std::shared_ptr<web::Engine> router_;
  std::unique_ptr<web::testing::RunningServer> server_;
};

// The health check, the metrics routes and redirects to the form without a trailing slash (301 for
// GET, 307 for POST) produce no request record. Answers of every other route, 404 included, are
// logged once at info level with the query string kept in Path.
TEST_F(ConnectorRouter, AnswersAndLogsAsTheRouteTableSays) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;         // exact when not empty
    std::string logged = {};  // the request record, empty when the request is not logged
  };
  const Case cases[] = {
      {"GET", "/api/health-check", 200, R"({"version":"2.9.3","success":1})"},
      {"GET", "/api/health-check?x=1", 200, R"({"version":"2.9.3","success":1})"},
      {"GET", "/api/health-check/", 301, ""},
      {"GET", "/api/v1/info/", 301, ""},
      {"POST", "/api/v1/get-rows", 501, "", "incoming request | StatusCode=501 | Method=POST | Path=/api/v1/get-rows"},
      {"POST", "/api/module/v1/check-connection/", 307, ""},
      {"GET", "/api/v1/aggregate-func-implemented", 501, "",
       "incoming request | StatusCode=501 | Method=GET | Path=/api/v1/aggregate-func-implemented"},
      {"PUT", "/api/v1/info", 404, "404 page not found",
       "incoming request | StatusCode=404 | Method=PUT | Path=/api/v1/info"},
      {"GET", "/api/v1/check-connection", 404, "404 page not found",
       "incoming request | StatusCode=404 | Method=GET | Path=/api/v1/check-connection"},
      {"GET", "/swagger/unknown?a=1", 404, "Not Found",
       "incoming request | StatusCode=404 | Method=GET | Path=/swagger/unknown?a=1"},
      {"GET", "/api/v1/metrics", 200, ""},
      {"GET", "/metrics_v2", 200, ""},
      {"POST", "/api/v1/export", 501, "", "incoming request | StatusCode=501 | Method=POST | Path=/api/v1/export"},
      {"POST", "/api/v1/archive", 501, "", "incoming request | StatusCode=501 | Method=POST | Path=/api/v1/archive"},
      {"POST", "/api/v1/archive/7/p/export", 501, "",
       "incoming request | StatusCode=501 | Method=POST | Path=/api/v1/archive/7/p/export"},
      {"POST", "/api/v1/archive/7/download", 501, "",
       "incoming request | StatusCode=501 | Method=POST | Path=/api/v1/archive/7/download"},
  };
  // Take after every case, so each case sees only the records of its own request.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target);
    auto r = Do(tc.method, tc.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, tc.status);
    if (!tc.body.empty()) {
      EXPECT_EQ(r->body, tc.body);
    }
    auto records = requests_->Take();
    if (tc.logged.empty()) {
      // The message after << is evaluated only when the expectation fails, that is when records is
      // not empty, so front() is only reached then.
      EXPECT_TRUE(records.empty()) << records.front().message;
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].message, tc.logged);
      EXPECT_EQ(records[0].level, logging::Level::Info);
    }
  }
}

TEST_F(ConnectorRouter, PluginRoutesAreServedByThePluginHandler) {
  // The query string does not stop the route from matching, and it stays in the logged Path.
  auto r = Do("GET", "/api/v1/info?a=1&b=2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find(R"("plugin_name":"test plugin")"), std::string::npos) << r->body;
  auto records = requests_->Take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "incoming request | StatusCode=200 | Method=GET | Path=/api/v1/info?a=1&b=2");
}

TEST_F(ConnectorRouter, ConfigurationRouteAnswersTheRecordWithoutThePassword) {
  // Set after the router is built; the route still reads it at request time, so the test checks
  // that neither the value nor the field name is answered.
  cfg_.RabbitMQ.Password = "broker-secret";
  auto r = Do("GET", "/api/module/v1/config");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(boost::json::parse(r->body).is_object());
  EXPECT_EQ(r->body.find("broker-secret"), std::string::npos);
  EXPECT_EQ(r->body.find("Password"), std::string::npos);
}

TEST_F(ConnectorRouter, RequestRecordsCarryTheTraceOfTheRequest) {
  // The record must carry the trace id taken from the caller's traceparent header, which shows the
  // tracing middleware runs before the request logger.
  auto r =
      Do("GET", "/api/module/v1/config", "traceparent: 00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01\r\n");
  ASSERT_TRUE(r);
  auto records = requests_->Take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].trace_id, "4bf92f3577b34da6a3ce929d0e0e4736");
}

TEST_F(ConnectorRouter, RecoveryAnswersInsideTheRequestLogger) {
  // Registered after the router's middleware, like every route of the table.
  router_->GET("/test/boom", [](web::Ctx&) -> void { throw std::runtime_error("handler failed"); });
  auto r = Do("GET", "/test/boom");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, R"({"Message":"internal server error"})");
  // A single record with 500 shows the logger saw recovery's answer rather than the thrown
  // exception; reports_ shows the report went to the recovery logger.
  auto records = requests_->Take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "incoming request | StatusCode=500 | Method=GET | Path=/test/boom");
  EXPECT_FALSE(reports_->Take().empty());
}

// The series of /metrics_v2 whose name and labels start with `prefix`, with its value.
std::string SeriesLine(const std::string& exposition, const std::string& prefix) {
  // The leading "\n" anchors the match to the start of a line, so the first line of the exposition
  // is never matched. Example: "# x\nfoo 1\n" with prefix "foo" gives at = 3 and returns substr(4,
  // 5), "foo 1".
  const auto at = exposition.find("\n" + prefix);
  if (at == std::string::npos) return {};
  // When no newline follows, the length is huge and substr stops at the end of the text.
  return exposition.substr(at + 1, exposition.find('\n', at + 1) - at - 1);
}

// Five requests go out before the scrape: two health checks (the second one traced), one download
// with the id 7, one thrown failure and one path with no route. Counters are labelled with the
// route pattern, so the download counts under ":id", and the unmatched path gets an empty path
// label.
TEST_F(ConnectorRouter, MetricsCountEveryRouteWithTheFinalStatusAndTheTraceAsExemplar) {
  router_->GET("/test/boom", [](web::Ctx&) -> void { throw std::runtime_error("handler failed"); });
  const std::string trace = "4bf92f3577b34da6a3ce929d0e0e4736";
  ASSERT_TRUE(Do("GET", "/api/health-check"));
  ASSERT_TRUE(Do("GET", "/api/health-check", "traceparent: 00-" + trace + "-00f067aa0ba902b7-01\r\n"));
  ASSERT_TRUE(Do("POST", "/api/v1/archive/7/download"));
  ASSERT_TRUE(Do("GET", "/test/boom"));
  ASSERT_TRUE(Do("GET", "/nowhere"));
  requests_->Take();

  auto text = Do("GET", "/metrics_v2");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->headers.Get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  const std::string service = R"(service="database-clickhouse")";
  // Both health checks fall into the same series, hence the value 2.
  EXPECT_EQ(SeriesLine(text->body, R"(http_requests_total{code="200",method="get",path="/api/health-check",)"),
            R"(http_requests_total{code="200",method="get",path="/api/health-check",)" + service + "} 2");
  EXPECT_EQ(
      SeriesLine(text->body, R"(http_requests_total{code="501",method="post",path="/api/v1/archive/:id/download",)"),
      R"(http_requests_total{code="501",method="post",path="/api/v1/archive/:id/download",)" + service + "} 1");
  // Recovery answers inside the measuring middleware, which sees its 500.
  EXPECT_NE(SeriesLine(text->body, R"(http_requests_total{code="500",method="get",path="/test/boom",)"), "");
  EXPECT_NE(SeriesLine(text->body, R"(http_requests_total{code="404",method="get",path="",)"), "");
  EXPECT_NE(SeriesLine(text->body, "connector_build_info{"), "");
  // Emptied after the five requests, so an empty Take here means the scrape itself wrote no
  // record.
  EXPECT_TRUE(requests_->Take().empty());  // the scrape is not logged

  // The OpenMetrics format is the one whose series lines are checked for exemplars here.
  auto om = Do("GET", "/metrics_v2", "Accept: application/openmetrics-text; version=1.0.0\r\n");
  ASSERT_TRUE(om);
  // The latest request of a series left its trace there: the caller's trace, continued.
  const std::string health = R"(code="200",method="get",path="/api/health-check",)" + service;
  // The exemplar follows "#" with the trace id as its label and 1 as its value. Only the second
  // health check carried that trace.
  EXPECT_TRUE(SeriesLine(om->body, "http_requests_total{" + health + "}")
                  .starts_with("http_requests_total{" + health + R"(} 2 # {traceID=")" + trace + R"("} 1 )"))
      << om->body;
  bool bucket_exemplar = false;
  std::istringstream lines(om->body);
  // Passes when any duration bucket line of the health series carries the trace's exemplar; which
  // bucket it lands in depends on timing.
  for (std::string line; std::getline(lines, line);) {
    bucket_exemplar = bucket_exemplar || (line.starts_with("http_request_duration_seconds_bucket{" + health) &&
                                          line.find(R"(# {traceID=")" + trace + R"("})") != std::string::npos);
  }
  EXPECT_TRUE(bucket_exemplar) << om->body;
}

TEST_F(ConnectorRouter, ProcessMetricsAnswerCpuAndMemory) {
  auto r = Do("GET", "/api/v1/metrics");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const auto doc = boost::json::parse(r->body).as_object();
  // Expects cpu to be exactly 0 and memory to be above 0.
  EXPECT_EQ(doc.at("cpu").to_number<double>(), 0);
  EXPECT_GT(doc.at("memory").to_number<double>(), 0);
}

TEST_F(ConnectorRouter, EveryRegisteredRouteIsDescribedInTheApiDocument) {
  std::string_view doc_text;
  // Only doc.json is parsed; the other assets are skipped.
  for (const auto& a : swagger::Assets()) {
    if (a.name == "doc.json") doc_text = a.bytes;
  }
  auto doc = boost::json::parse(doc_text).as_object();
  const auto& paths = doc.at("paths").as_object();
  ASSERT_FALSE(router_->Routes().empty());
  for (const auto& route : router_->Routes()) {
    std::string path;  // ":id" and "*any" become "{id}" and "{any}"
    for (std::size_t i = 0; i < route.pattern.size(); ++i) {
      char ch = route.pattern[i];
      if ((ch == ':' || ch == '*') && i > 0 && route.pattern[i - 1] == '/') {
        auto end = route.pattern.find('/', i);
        path += "{" + route.pattern.substr(i + 1, end - i - 1) + "}";
        i = end == std::string::npos ? route.pattern.size() : end - 1;
      } else {
        path += ch;
      }
    }
    SCOPED_TRACE(route.method + " " + path);
    ASSERT_TRUE(paths.contains(path));
    // The API document keys its operations by lower-case method names.
    EXPECT_TRUE(paths.at(path).as_object().contains(ascii::ToLower(route.method)));
  }
}

}  // namespace
}  // namespace api::http
