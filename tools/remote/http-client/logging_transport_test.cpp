// The logging transport over the network transport, against an in-process server: which
// exchanges are logged, what the record holds, and that capturing leaves the body whole.
#include "tools/remote/http-client/logging_transport.hpp"

#include <gtest/gtest.h>

#include "tests/support/recording_server.hpp"
#include "tools/logging/testing/capturing_logger.hpp"
#include "tools/remote/http-client/transport.hpp"
#include "tools/telemetry/span.hpp"

namespace remote::http_client {
namespace {

using namespace std::chrono_literals;
using logging::testing::CapturingLogger;
using testsupport::RecordingServer;

// Listed in OKStatus by every Logged below, so this heartbeat path is silent only when it is
// answered exactly 200.
constexpr char kOwnHeartbeat[] = "/api/module/v1/discovery/database-clickhouse";
// Listed in AllStatuses, so its exchanges are never logged, whatever the status.
constexpr char kQuiet[] = "/quiet";

// Answers with the status given in the query ("?status=404"), 200 without one.
RecordingServer StatusServer() {
  // Every path gets the same body, so the cases differ only in status: "/x?status=404" is answered
  // 404, and "/x" is answered 200.
  return RecordingServer([](web::Ctx& c) {
    const std::string status = c.Query("status");
    c.String(status.empty() ? 200 : std::stoi(status), "answer body");
  });
}

// Holds the capturing logger and every LogParams the formatter saw. The formatter captures this,
// so a Logged must stay where it was built. Its returned text lets the tests check that the
// formatter's message, not DefaultLogText, reaches the record.
struct Logged {
  std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>();
  std::vector<LogParams> params;
  std::shared_ptr<RoundTripper> transport;

  explicit Logged(bool with_response = false) {
    transport = NewTransport(std::make_shared<NetworkTransport>(),
                             {.Logger = log,
                              .Formatter =
                                  [this](const LogParams& p) {
                                    params.push_back(p);
                                    return "formatted " + p.Method + " " + p.URL;
                                  },
                              .Skip = {.OKStatus = {kOwnHeartbeat}, .AllStatuses = {kQuiet}},
                              .WithResponse = with_response});
  }
};

TEST(LoggingTransport, SkipRulesDecideByPathAndStatus) {
  RecordingServer server = StatusServer();
  struct Case {
    const char* name;
    std::string method;
    std::string path_and_query;
    bool logged;
  };
  // The skip rules compare the path without its query and only by exact match: the heartbeat with
  // "?zip=true" stays silent, while "/api/module/v1/discovery", a prefix of it, is logged.
  const Case cases[] = {
      {"heartbeat answered 200", "PUT", std::string(kOwnHeartbeat), false},
      {"heartbeat answered 404", "PUT", std::string(kOwnHeartbeat) + "?status=404", true},
      {"heartbeat with a query, answered 200", "PUT", std::string(kOwnHeartbeat) + "?zip=true", false},
      {"another module's path answered 200", "PUT", "/api/module/v1/discovery/other", true},
      {"a path in no list, answered 200", "GET", "/api/v1/discovery/file-storage", true},
      {"a path in no list, answered 500", "GET", "/api/v1/discovery/file-storage?status=500", true},
      {"never-logged path answered 500", "GET", std::string(kQuiet) + "?status=500", false},
      {"a prefix of a listed path is not listed", "PUT", "/api/module/v1/discovery", true},
  };
  for (const Case& c : cases) {
    // A fresh Logged for each case, so each case's record count starts at zero.
    Logged logged;
    Request req{.method = c.method, .url = server.Url() + c.path_and_query};
    auto resp = logged.transport->RoundTrip(req);
    ASSERT_TRUE(resp) << c.name << ": " << resp.error().Message();
    // The body reaches the caller whether or not the exchange was logged.
    EXPECT_EQ(*resp->ReadAll(), "answer body") << c.name;
    auto records = logged.log->Records();
    ASSERT_EQ(records.size(), c.logged ? 1u : 0u) << c.name;
    if (c.logged) {
      EXPECT_EQ(records[0].level, logging::Level::Info) << c.name;
      // The message holds the full URL, query included, as it was given to the transport.
      EXPECT_EQ(records[0].message, "formatted " + c.method + " " + server.Url() + c.path_and_query) << c.name;
    }
  }
}

TEST(LoggingTransport, TheRecordCarriesTheExchangeAndTheCallersTrace) {
  RecordingServer server = StatusServer();
  Logged logged;
  // No tracing transport is in this chain, so the record's trace can only come from the caller's
  // context.
  auto [ctx, span] = telemetry::StartSpan(rt::Context::Background(), "caller");
  Request req{.ctx = ctx, .method = "POST", .url = server.Url() + "/x?status=404", .body = "{}"};
  req.headers.Set("Content-Type", "application/json");
  auto resp = logged.transport->RoundTrip(req);
  ASSERT_TRUE(resp);
  ASSERT_EQ(logged.params.size(), 1u);
  const LogParams& p = logged.params[0];
  // The request sets no Host header, and an outgoing exchange has no remote address, so both
  // fields stay empty.
  EXPECT_EQ(p.Host, "");
  EXPECT_EQ(p.RemoteAddr, "");
  EXPECT_EQ(p.URL, server.Url() + "/x?status=404");
  EXPECT_EQ(p.ContentType, "application/json");
  EXPECT_EQ(p.Method, "POST");
  // Status is the Response's status-line text, and StatusCode is its number.
  EXPECT_EQ(p.Status, "404 Not Found");
  EXPECT_EQ(p.StatusCode, 404);
  EXPECT_EQ(p.Response, "");  // capture is off
  EXPECT_GT(p.Duration, 0ns);
  EXPECT_EQ(logged.log->Records()[0].trace_id, span->Context().TraceIdHex());
}

TEST(LoggingTransport, CapturedBodiesAreLoggedAndStillReachTheCaller) {
  RecordingServer server = StatusServer();
  // With capture on, the body is read for the record and must then reach the caller unchanged.
  Logged logged(/*with_response=*/true);
  Request req{.url = server.Url() + "/y"};
  auto resp = logged.transport->RoundTrip(req);
  ASSERT_TRUE(resp);
  ASSERT_EQ(logged.params.size(), 1u);
  EXPECT_EQ(logged.params[0].Response, "answer body");
  EXPECT_EQ(*resp->ReadAll(), "answer body");
}

TEST(LoggingTransport, AFailedExchangeIsWrappedAndNotLogged) {
  RecordingServer server = StatusServer();
  const std::string url = server.Url() + "/gone";
  // Stopping the server makes dialing fail, so the exchange ends with an error and no answer.
  server.Stop();
  Logged logged;
  Request req{.url = url};
  auto resp = logged.transport->RoundTrip(req);
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Message().starts_with("tools logger NewTransport RoundTrip failed: "))
      << resp.error().Message();
  // A failed exchange leaves no record at all, only the wrapped error.
  EXPECT_TRUE(logged.log->Records().empty());
}

TEST(LoggingTransport, WithoutLoggerTheTransportIsLeftAsItIs) {
  auto inner = std::make_shared<NetworkTransport>();
  // With no logger the result is the very same pointer, not a wrapper around it.
  EXPECT_EQ(NewTransport(inner, {}), inner);
}

TEST(LoggingTransport, TheDefaultTextListsEveryFieldInOrder) {
  LogParams p{.Host = "h",
              .RemoteAddr = "",
              .URL = "http://d/x",
              .ContentType = "application/json",
              .Method = "PUT",
              .Status = "404 Not Found",
              .StatusCode = 404,
              .Response = "",
              .Duration = 3200us};
  // The empty RemoteAddr and Response still take their slots, which gives the double blanks, and
  // 3200us prints as 3.2ms.
  EXPECT_EQ(DefaultLogText(p), "{h  http://d/x application/json PUT 404 Not Found 404  3.2ms}");
}

}  // namespace
}  // namespace remote::http_client
