/*
 * Drives the request logger and the recovery middleware through a live test server, in the
 * service's order with the logger outside recovery. It checks the request lines and recovery
 * reports that land in two file loggers. Each test calls Start once, choosing whether the response
 * body is captured; Start registers both middlewares and the routes, then starts the server. The
 * routes cover JSON binding, exceptions of several types, a handler that outlives its client, and
 * streamed writes.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tools/logging/log_writer.hpp"
#include "tools/middleware/recovery.hpp"
#include "tools/middleware/request_logger.hpp"
#include "tools/rest-service/rest_service.hpp"
#include "tools/rest-service/testing/file_logger.hpp"
#include "tools/web/engine.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace {

using rest_service::testing::FileLogger;
using web::testing::RunningServer;

// Bound from the body of /api/v1/get-columns; an empty body fails to bind, which answers 400 and
// attaches an error.
struct Body {
  std::optional<std::vector<std::string>> connect_fields;
  static constexpr std::string_view kJsonName = "Body";
  static constexpr auto JsonFields() { return json::Fields(json::Field("connect_fields", &Body::connect_fields)); }
};

// Not derived from std::exception, so recovery can report it only by its demangled type name.
struct ThrownSomething {};

// A record whose rule names a field it does not have: a defect of the program, not of the input.
struct BadlyDeclared {
  std::string path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("path", &BadlyDeclared::path).Binding("excluded_unless-custom=Kind file"));
  }
};

// The service's chain: request logger outside recovery, then the routes.
class MiddlewareTest : public ::testing::Test {
 protected:
  // Must run before Get: it builds the chain and starts the server, whose handler forwards every
  // request to engine_. The middlewares are registered before the routes.
  void Start(bool with_response) {
    // Recovery reports go to reports_ at info level, which is why the tests look for logLevel=info
    // among the reports.
    report_writer_ = std::make_shared<logging::LogWriter>(*reports_.Logger(), logging::Level::Info);
    engine_.Use(
        middleware::LogMiddleware({.Logger = requests_.Logger(),
                                   .Formatter = middleware::formatter,
                                   .SkipPaths = middleware::DefaultSkipPaths(),
                                   .WithResponse = with_response}),
        middleware::CustomRecoveryWithWriter([w = report_writer_](std::string_view bytes) { w->Write(bytes); }));
    engine_.GET("/api/health-check", [](web::Ctx& c) { c.JSON(200, R"({"version":"2.9.3","success":1})"); });
    engine_.GET("/api/v1/info", [](web::Ctx& c) { c.JSON(200, R"({"plugin_name":"x"})"); });
    engine_.POST("/api/v1/get-columns", [this](web::Ctx& c) {
      Body body;
      if (auto s = rest_.Bind(c, body); !s) return rest_.ResponseError(c, s.error());
      c.JSON(200, "{}");
    });
    engine_.GET("/throw/:kind", [](web::Ctx& c) {
      const std::string kind = c.Param("kind");
      if (kind == "runtime") throw std::runtime_error("index out of range");
      if (kind == "text") throw "plain text";
      if (kind == "int") throw 42;
      // Answers 200 before throwing, so recovery's later 500 cannot replace the status already
      // sent.
      if (kind == "after-start") {
        c.JSON(200, R"({"partial":true})");
        throw ThrownSomething{};
      }
      throw ThrownSomething{};
    });
    engine_.POST("/bad-declaration", [this](web::Ctx& c) {
      BadlyDeclared rec;
      if (auto s = rest_.Bind(c, rec); !s) return rest_.ResponseError(c, s.error());
      c.JSON(200, "{}");
    });
    // Waits up to ten seconds on the request's context and records whether the client left. It
    // then throws a text containing broken pipe, one of the markers recovery takes as a gone
    // client.
    engine_.GET("/wait-for-client-to-leave", [this](web::Ctx& c) {
      c.Context().WaitFor(std::chrono::seconds(10));
      left_ = c.ClientGone();
      throw std::runtime_error("write tcp 127.0.0.1:1->127.0.0.1:2: write: broken pipe");
    });
    engine_.GET("/stream-in-pieces", [](web::Ctx& c) {
      if (!c.StartStream(200, "application/x-ndjson")) return;
      (void)c.WriteChunk({"{\"a\":", "", "[1,2]", "}"});
      (void)c.WriteChunk("{}");
    });
    // Waits up to two seconds for the client to go, then writes 200 pieces of 64 KiB each, so that
    // a write fails. The first failure's message is stored under the mutex for the test thread to
    // read.
    engine_.GET("/stream-until-client-leaves", [this](web::Ctx& c) {
      if (!c.StartStream(200, "application/x-ndjson")) return;
      (void)testsupport::Eventually([&] { return c.ClientGone(); }, std::chrono::seconds(2));
      const std::string piece(64 * 1024, 'x');
      for (int i = 0; i < 200; ++i) {
        if (auto st = c.WriteChunk(piece); !st) {
          std::lock_guard lock(stream_mu_);
          stream_error_ = st.error().Message();
          return;
        }
      }
    });
    server_ = std::make_unique<RunningServer>(web::ServerOptions{}, [this](web::Ctx& c) { engine_.Serve(c); });
  }

  rt::Result<web::testing::Response> Get(std::string_view target, std::string_view method = "GET",
                                         std::string_view body = {}) {
    return web::testing::Request(server_->Port(), method, target, body);
  }

  FileLogger requests_;
  FileLogger reports_;
  std::shared_ptr<logging::LogWriter> report_writer_;
  rest_service::RestService rest_{requests_.Logger()};
  web::Engine engine_;
  std::unique_ptr<RunningServer> server_;
  // Written by the handler's thread and read by the test, hence atomic.
  std::atomic<bool> left_{false};
  // Guards stream_error_, which the handler thread writes and StreamWriteErrorAfterClientLeft
  // polls.
  std::mutex stream_mu_;
  std::string stream_error_;

  // Opens the stream route, leaves once the headers arrived and returns the error the
  // handler's next writes ended with.
  std::string StreamWriteErrorAfterClientLeft() {
    {
      // Closing the raw connection makes the handler's client-gone wait succeed and its later
      // writes fail.
      web::testing::Connection conn(server_->Port());
      EXPECT_TRUE(conn.Send("GET /stream-until-client-leaves HTTP/1.1\r\nHost: x\r\n\r\n"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      conn.Close();
    }
    // Polls every 50 ms for up to five seconds; an empty result means no write failed in that
    // time.
    std::string error;
    (void)testsupport::Eventually(
        [&] {
          std::lock_guard lock(stream_mu_);
          error = stream_error_;
          return !error.empty();
        },
        std::chrono::seconds(5), std::chrono::milliseconds(50));
    return error;
  }
};

// Ends each line with a newline, for failure messages and for substring checks across a whole log.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

bool Has(const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; }

TEST_F(MiddlewareTest, LogsOneLinePerRequestAtTheLevelItsErrorsDecide) {
  Start(false);
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string level;    // "" when the request is not logged
    std::string message;  // part of the logged message
  };
  // The health-check requests, with a query and with a trailing slash, are expected to log
  // nothing. The 400 line is at error level because binding attached an error, while the 500 from
  // a thrown int stays at info because the default Recovery answers without attaching one.
  const Case cases[] = {
      {"GET", "/api/health-check?x=1", "", 200, "", ""},
      {"GET", "/api/health-check/", "", 301, "", ""},
      {"GET", "/api/v1/info?a=1&b=2", "", 200, "info",
       "incoming request | StatusCode=200 | Method=GET | Path=/api/v1/info?a=1&b=2"},
      {"GET", "/nowhere", "", 404, "info", "incoming request | StatusCode=404 | Method=GET | Path=/nowhere"},
      {"POST", "/api/v1/get-columns", "", 400, "error",
       "incoming request | StatusCode=400 | Method=POST | Path=/api/v1/get-columns | Error=Error #01: "
       "[bad request] - Bad request: received unexpected data types, error: EOF\\n"},
      {"GET", "/throw/int", "", 500, "info", "incoming request | StatusCode=500 | Method=GET | Path=/throw/int"},
  };
  for (const auto& c : cases) {
    // All cases share one log file, so counting its lines first lets each case look only at the
    // lines it added.
    const std::size_t before = requests_.Lines().size();
    auto res = Get(c.target, c.method, c.body);
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->status, c.status) << c.target;
    auto lines = requests_.Lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    if (c.level.empty()) {
      EXPECT_TRUE(lines.empty()) << c.target << " logged:\n" << Joined(lines);
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.target << ":\n" << Joined(lines);
    EXPECT_TRUE(Has(lines[0], "logLevel=" + c.level)) << lines[0];
    EXPECT_TRUE(Has(lines[0], c.message)) << lines[0];
    // WithResponse is false here, so no line may carry a body part.
    EXPECT_FALSE(Has(lines[0], "ResponseBody=")) << lines[0];
  }
}

TEST_F(MiddlewareTest, WithResponseCapturesTheAnswer) {
  Start(true);
  auto res = Get("/api/v1/info");
  ASSERT_TRUE(res);
  auto lines = requests_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The JSON body appears in the logged line with its quotes escaped as \".
  EXPECT_TRUE(Has(lines[0], R"(Path=/api/v1/info | ResponseBody={\"plugin_name\":\"x\"})")) << lines[0];
}

// Pieces written together reach both the client and the captured body whole and in order.
TEST_F(MiddlewareTest, WithResponseCapturesAStreamWrittenInPieces) {
  Start(true);
  auto res = Get("/stream-in-pieces");
  ASSERT_TRUE(res);
  // The empty piece adds nothing, and the pieces of each WriteChunk call join in order, giving
  // {"a":[1,2]} followed by {}.
  EXPECT_EQ(res->body, R"({"a":[1,2]}{})");
  auto lines = requests_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], R"(ResponseBody={\"a\":[1,2]}{})")) << lines[0];
}

TEST_F(MiddlewareTest, RecoveryAnswers500ForAnExceptionOfAnyType) {
  Start(false);
  // "struct" matches no branch of the /throw route, so it reaches the final throw of
  // ThrownSomething.
  for (std::string kind : {"runtime", "text", "int", "struct"}) {
    const std::size_t reports_before = reports_.Lines().size();
    auto res = Get("/throw/" + kind);
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->status, 500) << kind;
    EXPECT_EQ(res->body, R"({"Message":"internal server error"})") << kind;
    EXPECT_EQ(res->headers.Get("Content-Type"), "application/json; charset=utf-8");
    auto reports = reports_.Lines();
    // Each report adds more than three lines to reports_, because it is written as several lines.
    ASSERT_GT(reports.size(), reports_before + 3) << kind;
    const std::string all = Joined(reports);
    EXPECT_TRUE(Has(all, "panic recovered:")) << all;
    EXPECT_TRUE(Has(all, "logLevel=info")) << all;
  }
  const std::string all = Joined(reports_.Lines());
  EXPECT_TRUE(Has(all, "index out of range"));
  EXPECT_TRUE(Has(all, "plain text"));
  EXPECT_TRUE(Has(all, "exception of type int"));
  EXPECT_TRUE(Has(all, "ThrownSomething"));

  const std::size_t requests_before = requests_.Lines().size();
  // The expected 500, the report text and an info-level line without error show that this defect
  // reaches recovery rather than the 400 path.
  auto defect = Get("/bad-declaration", "POST", R"({"path":"x"})");
  ASSERT_TRUE(defect);
  EXPECT_EQ(defect->status, 500);
  EXPECT_EQ(defect->body, R"({"Message":"internal server error"})");
  EXPECT_TRUE(Has(Joined(reports_.Lines()), "Bad param for excluded_unless-custom path, field Kind not found"));
  auto lines = requests_.Lines();
  ASSERT_EQ(lines.size(), requests_before + 1);
  EXPECT_TRUE(Has(lines.back(), "logLevel=info")) << lines.back();
  EXPECT_TRUE(Has(lines.back(), "StatusCode=500")) << lines.back();

  // A failure after the answer has begun keeps the status already given.
  auto res = Get("/throw/after-start");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The recovery JSON is appended to the body already sent, and the 200 status line stays.
  EXPECT_EQ(res->body, R"({"partial":true}{"Message":"internal server error"})");
}

TEST_F(MiddlewareTest, AClientThatLeftGetsNoAnswerAndTheFailureIsAttached) {
  Start(false);
  {
    web::testing::Connection conn(server_->Port());
    // The Authorization header lets the test check that the report masks its value with *.
    ASSERT_TRUE(conn.Send("GET /wait-for-client-to-leave HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer secret\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    conn.Close();
  }
  std::vector<std::string> lines;
  (void)testsupport::Eventually(
      [&] {
        lines = requests_.Lines();
        return !lines.empty();
      },
      std::chrono::seconds(5), std::chrono::milliseconds(50));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(left_);
  EXPECT_TRUE(Has(lines[0], "logLevel=error")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "Error=Error #01: write tcp 127.0.0.1:1->127.0.0.1:2: write: broken pipe")) << lines[0];
  // No 500 is logged because recovery's gone-client branch aborts without answering; the thrown
  // text becomes the attached error, which makes the line error level.
  EXPECT_FALSE(Has(lines[0], "StatusCode=500")) << lines[0];
  const std::string reports = Joined(reports_.Lines());
  EXPECT_FALSE(Has(reports, "panic recovered")) << reports;
  EXPECT_TRUE(Has(reports, "Authorization: *")) << reports;
  EXPECT_FALSE(Has(reports, "secret")) << reports;
}

// With the response captured, a failed stream write names the capturing writer it went through.
TEST_F(MiddlewareTest, FailedStreamWriteIsWrappedWhileTheResponseIsCaptured) {
  Start(true);
  const std::string error = StreamWriteErrorAfterClientLeft();
  ASSERT_FALSE(error.empty());
  // The wrapped message must begin with the capturing writer's prefix; rfind at position 0 checks
  // exactly that.
  EXPECT_EQ(error.rfind("tools module BodyWriter Write Write failed: ", 0), 0u) << error;
}

TEST_F(MiddlewareTest, FailedStreamWriteIsPassedOnAsItIsWithoutCapture) {
  Start(false);
  const std::string error = StreamWriteErrorAfterClientLeft();
  ASSERT_FALSE(error.empty());
  EXPECT_FALSE(Has(error, "BodyWriter")) << error;
}

TEST(RequestLogFormatter, AddsErrorAndBodyPartsOnlyWhenPresent) {
  middleware::LogParams p;
  p.StatusCode = 201;
  p.Method = "PUT";
  p.Path = "/x";
  EXPECT_EQ(middleware::formatter(p), "incoming request | StatusCode=201 | Method=PUT | Path=/x");
  // ErrorsText numbers each error and ends each with a newline, and the wrapped error reads "b:
  // c".
  p.ErrorMessage = middleware::ErrorsText({rt::Error::New("a"), rt::Error::Wrap(rt::Error::New("c"), "b")});
  p.ResponseBody = "{}";
  EXPECT_EQ(middleware::formatter(p),
            "incoming request | StatusCode=201 | Method=PUT | Path=/x | Error=Error #01: a\nError #02: b: c\n"
            " | ResponseBody={}");
}

}  // namespace
