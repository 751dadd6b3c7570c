/*
 * Checks the router end to end. A table of requests goes through a real server running
 * Engine::Serve, and each case checks the status, body, Location and the 404 Content-Type. Further
 * tests cover middleware order and Abort, a middleware answering an unknown path, and pattern
 * rejection at registration. The last test checks Ctx query decoding and appended buffered bodies
 * without any server or sink.
 */
#include "tools/web/engine.hpp"

#include <gtest/gtest.h>

#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace web {
namespace {

// Answers with the matched pattern and the parameters, so each case shows what matched.
void Echo(Ctx& c) {
  // Params follow route order, e.g. "POST /api/v1/archive/:id/download id=~A".
  std::string out = c.Method() + " " + c.FullPath();
  for (const auto& p : c.Params()) out += " " + p.key + "=" + p.value;
  c.String(200, out);
}

class RouterOverHttp : public ::testing::Test {
 protected:
  static std::unique_ptr<Engine> MakeEngine() {
    auto e = std::make_unique<Engine>();
    e->GET("/api/health-check", Echo);
    e->GET("/api/v1/info", Echo);
    e->POST("/api/module/v1/check-connection", Echo);
    e->POST("/api/v1/archive/:id/:page_name/export", Echo);
    e->POST("/api/v1/archive/:id/download", Echo);
    e->POST("/api/v1/archive", Echo);
    e->GET("/swagger/*any", Echo);
    e->GET("/dir/", Echo);
    return e;
  }
  void SetUp() override {
    engine_ = MakeEngine();
    // The handler holds a raw pointer to the engine; server_ is declared after engine_, so it is
    // destroyed first and the pointer stays valid while the server runs.
    server_ = std::make_unique<testing::RunningServer>(ServerOptions{}, [e = engine_.get()](Ctx& c) { e->Serve(c); });
  }
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<testing::RunningServer> server_;
};

TEST_F(RouterOverHttp, RoutesParametersNotFoundAndRedirectsAsTheTableSays) {
  struct Case {
    std::string method, target;
    int status = 0;
    std::string body = {};      // exact, when not empty
    std::string location = {};  // Location header, when a redirect
  };
  const Case cases[] = {
      {.method = "GET", .target = "/api/health-check", .status = 200, .body = "GET /api/health-check"},
      {.method = "GET", .target = "/api/v1/info?a=1&b=2", .status = 200, .body = "GET /api/v1/info"},
      {.method = "POST",
       .target = "/api/module/v1/check-connection",
       .status = 200,
       .body = "POST /api/module/v1/check-connection"},
      {.method = "GET", .target = "/api/v1/check-connection", .status = 404, .body = "404 page not found"},
      {.method = "POST", .target = "/api/v1/check-connection", .status = 404, .body = "404 page not found"},
      // a method not registered on a known path is 404, never 405
      {.method = "PUT", .target = "/api/v1/info", .status = 404, .body = "404 page not found"},
      {.method = "GET", .target = "/api/module/v1/check-connection", .status = 404, .body = "404 page not found"},
      {.method = "POST",
       .target = "/api/v1/archive/7/page%20one/export",
       .status = 200,
       .body = "POST /api/v1/archive/:id/:page_name/export id=7 page_name=page one"},
      // routing sees the decoded path, so an escaped slash separates segments
      {.method = "POST", .target = "/api/v1/archive/a%2Fb/download", .status = 404, .body = "404 page not found"},
      {.method = "POST",
       .target = "/api/v1/archive/%7E%41/download",
       .status = 200,
       .body = "POST /api/v1/archive/:id/download id=~A"},
      {.method = "POST", .target = "/api/v1/archive", .status = 200, .body = "POST /api/v1/archive"},
      {.method = "POST", .target = "/api/v1/archive//download", .status = 404, .body = "404 page not found"},
      {.method = "GET", .target = "/swagger/index.html", .status = 200, .body = "GET /swagger/*any any=/index.html"},
      {.method = "GET", .target = "/swagger/a/b.css", .status = 200, .body = "GET /swagger/*any any=/a/b.css"},
      {.method = "GET", .target = "/swagger/", .status = 200, .body = "GET /swagger/*any any=/"},
      // trailing slash: 301 for GET, 307 for anything else; the query survives
      {.method = "GET", .target = "/api/v1/info/", .status = 301, .location = "/api/v1/info"},
      {.method = "GET", .target = "/api/v1/info/?x=1", .status = 301, .location = "/api/v1/info?x=1"},
      {.method = "GET", .target = "/dir", .status = 301, .location = "/dir/"},
      {.method = "GET", .target = "/swagger", .status = 301, .location = "/swagger/"},
      {.method = "POST",
       .target = "/api/module/v1/check-connection/",
       .status = 307,
       .location = "/api/module/v1/check-connection"},
      {.method = "GET", .target = "/", .status = 404, .body = "404 page not found"},
      {.method = "GET", .target = "/nothing/here", .status = 404, .body = "404 page not found"},
  };
  // Each case is a separate request, and SCOPED_TRACE names the failing one.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target);
    auto r = testing::Request(server_->Port(), tc.method, tc.target);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, tc.status);
    if (!tc.body.empty()) {
      EXPECT_EQ(r->body, tc.body);
    }
    if (!tc.location.empty()) {
      EXPECT_EQ(r->headers.Get("Location"), tc.location);
    }
    // Every 404 here is Serve's default answer, whose Content-Type is bare "text/plain" without
    // the charset that String would add.
    if (tc.status == 404) {
      EXPECT_EQ(r->headers.Get("Content-Type"), "text/plain");
    }
  }
}

TEST(Router, MiddlewareRunsInOrderAroundTheHandlerAndAbortStopsTheChain) {
  Engine e;
  auto trace = std::make_shared<std::vector<std::string>>();
  // Registered before any route, so both middlewares sit in front of "/x"; Use also copies them
  // into the chain for unmatched paths.
  e.Use([trace](Ctx& c) {
    trace->push_back("outer in");
    c.Next();
    trace->push_back("outer out " + std::to_string(c.ResponseStatus()));
  });
  e.Use([trace](Ctx& c) {
    trace->push_back("inner in");
    if (c.Req().headers.Get("X-Stop") == "yes") {
      // AbortWithJSON writes the 403 body and moves the index past the chain, so no handler runs,
      // and outer's Next returns to record "outer out 403".
      c.AbortWithJSON(403, R"({"stopped":true})");
      return;
    }
    // Stored as std::string, so GetAs<std::string> in the second handler finds it; a const char*
    // value would not match that any_cast.
    c.Set("seen", std::string("by inner"));
    c.Next();
    trace->push_back("inner out");
  });
  e.GET(
      "/x",
      [trace](Ctx& c) {
        // This handler does not call Next, yet the loop in Ctx::Next still runs the second
        // handler.
        trace->push_back("first");
        // Errors accumulate on the Ctx without changing the answer; the second handler sees a
        // count of 1.
        c.Error(rt::Error::New("attached"));
      },
      [trace](Ctx& c) {
        trace->push_back("second " + *c.GetAs<std::string>("seen") + " errors=" + std::to_string(c.Errors().size()));
        c.JSON(201, R"({"ok":1})");
      });
  testing::RunningServer server({}, [&e](Ctx& c) { e.Serve(c); });

  auto r = testing::Request(server.Port(), "GET", "/x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, R"({"ok":1})");
  EXPECT_EQ(r->headers.Get("Content-Type"), kContentTypeJSON);
  // Each middleware's code after Next runs once the handlers have returned, and outer sees the 201
  // set by JSON.
  EXPECT_EQ(*trace, (std::vector<std::string>{"outer in", "inner in", "first", "second by inner errors=1", "inner out",
                                              "outer out 201"}));

  trace->clear();
  r = testing::Request(server.Port(), "GET", "/x", {}, "X-Stop: yes\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(*trace, (std::vector<std::string>{"outer in", "inner in", "outer out 403"}));

  // unmatched paths run through the middleware too, with the 404 status already set
  trace->clear();
  r = testing::Request(server.Port(), "GET", "/nope");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // No route matches, so Serve runs the middleware with 404 preset; inner's Next finds no further
  // handler and returns at once.
  EXPECT_EQ(*trace, (std::vector<std::string>{"outer in", "inner in", "inner out", "outer out 404"}));
}

TEST(Router, MiddlewareAnsweringAnUnknownPathKeepsItsOwnAnswer) {
  Engine e;
  e.Use([](Ctx& c) {
    if (c.Req().headers.Get("X-Deny") == "yes") c.AbortWithStatus(404);
  });
  // A Ctx with no sink: Serve runs synchronously and the answer stays in the Ctx for inspection.
  Ctx denied(Request{.method = "GET", .path = "/nope", .headers = {}}, rt::Context::Background());
  // Added as "x-deny" but read as "X-Deny", so the test expects header lookup to ignore case.
  denied.MutableReq().headers.Add("x-deny", "yes");
  e.Serve(denied);
  EXPECT_EQ(denied.ResponseStatus(), 404);
  // AbortWithStatus marks the answer written, so Serve does not add its default 404 body.
  EXPECT_TRUE(denied.Written());
  EXPECT_EQ(denied.ResponseBody(), "");

  Ctx plain(Request{.method = "GET", .path = "/nope", .headers = {}}, rt::Context::Background());
  e.Serve(plain);
  EXPECT_EQ(plain.ResponseBody(), "404 page not found");
}

TEST(Router, RejectsConflictingOrMalformedPatterns) {
  Engine e;
  e.POST("/a/:id/x", Echo);
  // Another parameter name at the same position conflicts with "/a/:id/x", and registering the
  // same pattern again also throws.
  EXPECT_THROW(e.POST("/a/:other/y", Echo), std::invalid_argument);
  EXPECT_THROW(e.POST("/a/:id/x", Echo), std::invalid_argument);
  // A catch-all must be the last segment, and a pattern must start with "/".
  EXPECT_THROW(e.GET("/s/*any/more", Echo), std::invalid_argument);
  EXPECT_THROW(e.GET("no-slash", Echo), std::invalid_argument);
  EXPECT_NO_THROW(e.GET("/a/:id/x", Echo));  // another method is another tree
}

TEST(Ctx, QueryValuesAreFormDecodedAndBodiesAppendAfterTheFirstWrite) {
  Request req;
  // "bad=%zz" has a malformed escape and is dropped; "empty" has no "=" and gets an empty value.
  ASSERT_TRUE(req.SetTarget("/p?name=a+b%21&k=1&k=2&bad=%zz&empty"));
  Ctx c(std::move(req), rt::Context::Background());
  EXPECT_EQ(c.Query("name"), "a b!");
  EXPECT_EQ(c.QueryArray("k"), (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(c.GetQuery("bad"));
  EXPECT_EQ(c.GetQuery("empty"), std::optional<std::string>(""));

  std::string captured;
  c.SetResponseObserver([&](std::string_view b) { captured += b; });
  c.JSON(400, R"({"a":1})");
  // The second call keeps status 400 and only appends, since the first write fixed the status.
  c.JSON(500, R"({"Message":"internal server error"})");
  EXPECT_EQ(c.ResponseStatus(), 400);
  EXPECT_EQ(c.ResponseBody(), R"({"a":1}{"Message":"internal server error"})");
  // The observer was attached before any write, so it sees exactly the buffered bytes.
  EXPECT_EQ(captured, c.ResponseBody());
  EXPECT_EQ(c.ResponseSize(), c.ResponseBody().size());
}

}  // namespace
}  // namespace web
