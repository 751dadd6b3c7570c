#include "api/http/server.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "api/http/router.hpp"
#include "tests/support/eventually.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/telemetry/span.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace api::http {
namespace {

using namespace std::chrono_literals;

// Header sizes from 1 to 4095 MiB are shifted left by 20, anything else gives 1 MiB. Read timeouts
// count only when positive. A body limit of 0 or less means none, and 1 << 62 MiB is clamped to 1
// << 30 MiB, which is 1 << 50 bytes.
TEST(ServerOptionsFrom, ConvertsTheConfiguredUnits) {
  struct Case {
    std::int64_t max_header_mib, read_timeout_s, max_body_mib;
    std::size_t header_bytes;
    std::chrono::milliseconds read_timeout;
    std::size_t body_bytes;  // 0: no limit
  };
  const Case cases[] = {
      {0, 0, 64, 1u << 20, 0ms, 64u << 20},
      {2, 5, 1, 2u << 20, 5000ms, 1u << 20},
      {-1, -3, 0, 1u << 20, 0ms, 0},
      {0, 0, -5, 1u << 20, 0ms, 0},
      {0, 0, std::int64_t{1} << 62, 1u << 20, 0ms, std::size_t{1} << 50},
  };
  for (const auto& tc : cases) {
    config::Config cfg;
    cfg.Http.Host = "0.0.0.0";
    cfg.Http.Port = 7000;
    cfg.Http.MaxHeaderSize = tc.max_header_mib;
    cfg.Http.ReadTimeout = tc.read_timeout_s;
    cfg.Http.MaxBodySize = tc.max_body_mib;
    auto o = ServerOptionsFrom(cfg);
    EXPECT_EQ(o.host, "0.0.0.0");
    EXPECT_EQ(o.port, 7000);
    EXPECT_EQ(o.max_header_bytes, tc.header_bytes);
    EXPECT_EQ(o.read_timeout, tc.read_timeout);
    EXPECT_EQ(o.max_body_bytes, tc.body_bytes);
  }
}

// Stall timeouts and body memory of 0 or less become 0. A running limit of 0 or less leaves the
// server options' default, which these cases expect to be 512. Huge values clamp to ten years, to
// 1 << 50 bytes and to 1 << 16 requests.
TEST(ServerOptionsFrom, ConvertsTheOverloadSettings) {
  struct Case {
    std::int64_t body_stall_s, write_stall_s, body_memory_mib, running;
    std::chrono::milliseconds body_stall, write_stall;
    std::size_t body_memory;
    std::size_t max_running;
  };
  constexpr std::int64_t kTenYears = std::int64_t{10} * 365 * 24 * 3600;
  const Case cases[] = {
      {30, 30, 256, 512, 30000ms, 30000ms, 256u << 20, 512},
      {1, 2, 1, 3, 1000ms, 2000ms, 1u << 20, 3},
      {0, -1, 0, 0, 0ms, 0ms, 0, 512},
      {-5, 0, -1, -7, 0ms, 0ms, 0, 512},
      // Beyond any sensible value: kept from overflowing.
      {std::int64_t{1} << 62, std::int64_t{1} << 62, std::int64_t{1} << 62, std::int64_t{1} << 62,
       std::chrono::seconds(kTenYears), std::chrono::seconds(kTenYears), std::size_t{1} << 50, std::size_t{1} << 16},
  };
  for (const auto& tc : cases) {
    config::Config cfg;
    config::ApplyDefaults(cfg);
    cfg.Http.BodyStallTimeout = tc.body_stall_s;
    cfg.Http.WriteStallTimeout = tc.write_stall_s;
    cfg.Http.MaxBodyMemory = tc.body_memory_mib;
    cfg.Http.MaxRunningRequests = tc.running;
    auto o = ServerOptionsFrom(cfg);
    EXPECT_EQ(o.body_stall_timeout, tc.body_stall);
    EXPECT_EQ(o.write_stall_timeout, tc.write_stall);
    EXPECT_EQ(o.max_body_memory, tc.body_memory);
    EXPECT_EQ(o.max_running_requests, tc.max_running);
  }
}

TEST(ServerOptionsFrom, HealthAndMetricsTakeTheReservedLaneAndOverloadAnswersWithTheErrorRecord) {
  config::Config cfg;
  config::ApplyDefaults(cfg);
  const auto o = ServerOptionsFrom(cfg);
  ASSERT_TRUE(o.reserved_lane);
  const std::pair<const char*, bool> paths[] = {
      {"/api/health-check", true},  {"/api/v1/metrics", true},     {"/metrics_v2", true},
      {"/api/v1/load-data", false}, {"/api/health-check/", false}, {"/api/module/v1/config", false},
  };
  // Matching is exact, so a trailing slash or any other path takes the normal lane.
  for (const auto& [path, reserved] : paths) EXPECT_EQ(o.reserved_lane(path), reserved) << path;
  ASSERT_TRUE(o.unavailable);
  // No middleware has run when this answer is built, so the trace id in the record is all zeros.
  const auto answer = o.unavailable("the limit of 2 running requests is reached");
  EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(answer.body,
            R"({"code":"service unavailable","httpCode":503,"title":"Service unavailable",)"
            R"("message":"the limit of 2 running requests is reached","traceID":"00000000000000000000000000000000"})");
}

TEST(HttpServer, ServesUntilShutdownAndReportsServerClosedWrapped) {
  config::Config cfg;
  config::ApplyDefaults(cfg);
  cfg.Http.Host = "127.0.0.1";
  // With port 0 the system picks the port. BoundPort tells which one, while the logged address
  // stays as configured.
  cfg.Http.Port = 0;
  auto logger = std::make_shared<logging::testing::CapturingLogger>();
  auto router = NewRouter({.health_check = std::make_shared<health_check::Handler>([] { return std::string("2.9.3"); }),
                           .request_logger = logger,
                           .recovery_logger = logger},
                          cfg);
  HttpServer server(cfg, router, logger);
  auto [run_ctx, run_span] = telemetry::StartSpan(rt::Context::Background(), "Run");
  // Start blocks until Shutdown, so it runs on its own thread, and the test polls BoundPort to
  // know when it is listening.
  auto started = std::async(std::launch::async, [&, ctx = run_ctx] { return server.Start(ctx); });
  ASSERT_TRUE(testsupport::Eventually([&] { return server.BoundPort() != 0; }, 10s, 5ms));

  auto r = web::testing::Request(server.BoundPort(), "GET", "/api/health-check");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"version":"2.9.3","success":1})");

  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 10s);
  rt::CancelGuard guard(cancel);
  EXPECT_TRUE(server.Shutdown(ctx));
  auto st = started.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "HttpServer Start ListenAndServe failed: http: Server closed");
  // The wrapped error still matches web::ServerClosed(), so callers can tell a normal shutdown
  // from a failure.
  EXPECT_TRUE(st.error().Is(web::ServerClosed()));
  const auto records = logger->Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().message, "HTTP server listening on 127.0.0.1:0");
  // logged with the base context, so it shows the trace of the span "Run"
  EXPECT_EQ(records.front().trace_id, run_span->Context().TraceIdHex());
}

TEST(HttpServer, BindFailureIsWrapped) {
  web::testing::RunningServer occupant({}, [](web::Ctx& c) { c.String(200, ""); });
  config::Config cfg;
  config::ApplyDefaults(cfg);
  cfg.Http.Host = "127.0.0.1";
  // The first port is held by occupant, so listening fails. 70000 does not fit in 16 bits and is
  // refused before any listen, yet both messages start with "listen tcp" and name the configured
  // address.
  for (std::uint32_t port : {static_cast<std::uint32_t>(occupant.Port()), 70000u}) {
    SCOPED_TRACE(port);
    cfg.Http.Port = port;
    HttpServer server(cfg, std::make_shared<web::Engine>(), logging::NoopLogger());
    auto st = server.Start(rt::Context::Background());
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with("HttpServer Start ListenAndServe failed: listen tcp"))
        << st.error().Message();
    EXPECT_NE(st.error().Message().find("127.0.0.1:" + std::to_string(port)), std::string::npos);
  }
}

TEST(HttpServer, ABodyOverSixtyFourMebibytesIsAnsweredWithTheErrorRecord) {
  config::Config cfg;
  config::ApplyDefaults(cfg);
  bool handler_ran = false;
  web::testing::RunningServer server(ServerOptionsFrom(cfg), [&](web::Ctx& c) {
    handler_ran = true;
    c.String(200, "");
  });
  web::testing::Connection conn(server.Port());
  // Only one body byte is sent. The 413 follows from the declared length, 64 MiB + 1, so the
  // server answers before the body is read.
  ASSERT_TRUE(conn.Send(
      "POST /api/v1/get-rows HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string((64u << 20) + 1) + "\r\n\r\n{"));
  auto r = conn.Read();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(r->headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r->body,
            R"({"code":"payload too large","httpCode":413,"title":"Payload too large",)"
            R"("message":"request body is larger than 67108864 bytes","traceID":"00000000000000000000000000000000"})");
  // The server closes the connection after the 413, and the handler never runs.
  EXPECT_TRUE(conn.WaitClosed(10s));
  EXPECT_FALSE(handler_ran);
}

}  // namespace
}  // namespace api::http
