// The server at its limits of work taken on at once: requests running, request bodies being
// received, clients that stop reading or stop sending. Overload is answered, never queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <optional>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tools/web/server.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace web {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::GetRequest;
using testing::kHangGuard;
using testing::RunningServer;

OwnAnswer Unavailable(std::string_view why) { return {"application/json", R"({"why":")" + std::string(why) + R"("})"}; }

// GET `path` on a fresh connection until it is answered other than 503 (a worker that has
// just answered may not have counted itself out yet); bounded by the hang guard.
rt::Result<testing::Response> GetWhenFree(std::uint16_t port, std::string_view path) {
  std::optional<rt::Result<testing::Response>> r;
  testsupport::Eventually(
      [&] {
        r = testing::Request(port, "GET", path);
        return !*r || (*r)->status != 503;
      },
      kHangGuard, 20ms);
  return std::move(*r);
}

TEST(ServerOverload, PastTheRunningLimitRequestsAre503AtOnceWhileTheReservedLaneAnswers) {
  constexpr int kLimit = 4;
  std::latch all_blocked(kLimit);
  std::promise<void> release;
  auto released = release.get_future().share();
  ServerOptions options{.reserved_lane = [](std::string_view path) { return path == "/health" || path == "/metrics"; },
                        .max_running_requests = kLimit,
                        .unavailable = Unavailable};
  RunningServer server(options, [&](Ctx& c) {
    if (c.Path() == "/block") {
      all_blocked.count_down();
      released.wait();
    }
    c.String(200, c.Path());
  });
  std::vector<std::unique_ptr<Connection>> blocked;
  for (int i = 0; i < kLimit; ++i) {
    auto& conn = blocked.emplace_back(std::make_unique<Connection>(server.Port()));
    ASSERT_TRUE(conn->Send(GetRequest("/block")));
  }
  all_blocked.wait();

  struct Case {
    const char* path;
    int status;
    std::string body;
  };
  // Each of these would wait for a blocked handler, and time out, if it queued behind them.
  const Case while_full[] = {
      {"/health", 200, "/health"},
      {"/metrics", 200, "/metrics"},
      {"/data", 503, R"({"why":"the limit of 4 running requests is reached"})"},
      {"/block", 503, R"({"why":"the limit of 4 running requests is reached"})"},
      {"/health", 200, "/health"},
  };
  for (const auto& tc : while_full) {
    SCOPED_TRACE(tc.path);
    auto r = testing::Request(server.Port(), "GET", tc.path);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, tc.status);
    EXPECT_EQ(r->body, tc.body);
    if (tc.status == 503) {
      EXPECT_EQ(r->headers.Get("Content-Type"), "application/json");
    }
  }
  // Many reserved-lane requests at once still do not need a data worker.
  std::vector<std::future<rt::Result<testing::Response>>> checks;
  for (int i = 0; i < 32; ++i) {
    checks.push_back(std::async(std::launch::async, [&] { return testing::Request(server.Port(), "GET", "/health"); }));
  }
  for (auto& f : checks) {
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, 200);
  }

  release.set_value();
  for (auto& conn : blocked) {
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->body, "/block");
  }
  // Finished requests make room again.
  auto again = GetWhenFree(server.Port(), "/data");
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->status, 200);
}

TEST(ServerOverload, AClientThatStopsReadingHasItsAnswerCutAndItsRequestCancelled) {
  struct Outcome {
    bool write_failed = false;
    std::string error;
    bool cancelled = false;
  };
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "buffered");
    std::promise<Outcome> outcome;
    // One running request at most: the stalled one must give its worker back for another.
    ServerOptions options{.write_stall_timeout = 300ms, .max_running_requests = 1};
    RunningServer server(options, [&](Ctx& c) {
      if (c.Path() != "/big") {
        c.String(200, "free");
        return;
      }
      const std::string piece(1 << 20, 'x');
      if (!streamed) {
        std::string all;
        for (int i = 0; i < 64; ++i) all += piece;  // far more than the sockets of both ends hold
        c.String(200, all);
        outcome.set_value({});
        return;
      }
      ASSERT_TRUE(c.StartStream(200, "application/octet-stream"));
      Outcome o;
      for (int i = 0; i < 256 && !o.write_failed; ++i) {
        if (auto st = c.WriteChunk(piece); !st) {
          o.write_failed = true;
          o.error = st.error().Message();
        }
      }
      o.cancelled = c.Context().Done();
      outcome.set_value(o);
    });
    Connection conn(server.Port());
    ASSERT_TRUE(conn.Send(GetRequest("/big")));
    ASSERT_TRUE(conn.ReadHead());
    // ... and nothing more is read until the server has given up.
    auto f = outcome.get_future();
    ASSERT_EQ(f.wait_for(kHangGuard), std::future_status::ready);
    const Outcome o = f.get();
    if (streamed) {
      EXPECT_TRUE(o.write_failed);
      EXPECT_NE(o.error.find("no byte taken for 300ms"), std::string::npos) << o.error;
      EXPECT_TRUE(o.cancelled);
    }
    auto next = GetWhenFree(server.Port(), "/next");
    ASSERT_TRUE(next) << next.error().Message();
    EXPECT_EQ(next->status, 200);
    // The connection is reset, so what was still queued for the client is dropped rather
    // than kept for it; in no case does the answer end as if whole.
    rt::Result<std::string> part;
    std::size_t got = 0;
    for (int i = 0; i < 100000; ++i) {
      part = conn.ReadSome();
      if (!part || part->empty()) break;
      got += part->size();
    }
    ASSERT_FALSE(part) << "the answer ended as if whole after " << got << " bytes";
    EXPECT_NE(part.error().Message().find("reset"), std::string::npos) << part.error().Message();
    EXPECT_LT(got, std::size_t{64} << 20);
  }
}

// Sends `bytes` of body in pieces; false once the server has closed the connection.
bool SendBody(Connection& conn, std::size_t bytes) {
  const std::string piece(16 * 1024, 'b');
  for (std::size_t sent = 0; sent < bytes; sent += piece.size()) {
    if (!conn.Send(std::string_view(piece).substr(0, std::min(piece.size(), bytes - sent)))) return false;
  }
  return true;
}

std::string PostHead(std::size_t length) {
  return "POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST(ServerOverload, BodiesBeingReceivedShareOneMemoryBudget) {
  constexpr std::size_t kBudget = 1u << 20;
  constexpr std::size_t kBody = 700u << 10;  // one fits the budget, two do not
  constexpr std::size_t kFirstPart = 600u << 10;
  ServerOptions options{.max_body_memory = kBudget, .unavailable = Unavailable};
  RunningServer server(options, [](Ctx& c) { c.String(200, std::to_string(c.Body().size())); });
  Connection a(server.Port());
  Connection b(server.Port());
  ASSERT_TRUE(a.Send(PostHead(kBody)));
  ASSERT_TRUE(b.Send(PostHead(kBody)));
  ASSERT_TRUE(SendBody(a, kFirstPart));
  (void)SendBody(b, kFirstPart);
  // Neither body is whole, and whichever of the two the server reads second passes the
  // budget: that one is answered, the other waits for the rest of its body.
  Connection* refused = nullptr;
  // Each question waits on the sockets itself, so there is no pause between questions.
  testsupport::Eventually(
      [&] {
        if (a.WaitReadable(20ms))
          refused = &a;
        else if (b.WaitReadable(20ms))
          refused = &b;
        return refused != nullptr;
      },
      kHangGuard, 0ms);
  ASSERT_NE(refused, nullptr) << "neither body was refused";
  Connection& other = refused == &a ? b : a;
  auto r = refused->Read();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, R"({"why":"request bodies being received would hold more than 1048576 bytes"})");
  EXPECT_FALSE(r->keep_alive);
  ASSERT_TRUE(SendBody(other, kBody - kFirstPart));
  auto served = other.Read();
  ASSERT_TRUE(served) << served.error().Message();
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, std::to_string(kBody));
  // What the refused and the finished bodies held is free again.
  Connection c(server.Port());
  ASSERT_TRUE(c.Send(PostHead(kBody)));
  ASSERT_TRUE(SendBody(c, kBody));
  auto rc = c.Read();
  ASSERT_TRUE(rc) << rc.error().Message();
  EXPECT_EQ(rc->status, 200);
}

TEST(ServerOverload, ABodyThatStopsArrivingClosesItsConnection) {
  struct Case {
    const char* name;
    std::chrono::milliseconds stall;
    std::chrono::milliseconds pause;  // between the body's bytes
    int bytes_sent;                   // of a 10-byte body
    bool closed;
  };
  const Case cases[] = {
      {"stops half way", 200ms, 0ms, 5, true},
      {"keeps coming, slower in all than the limit", 200ms, 50ms, 10, false},
      {"stops, without a limit", 0ms, 0ms, 5, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RunningServer server({.body_stall_timeout = tc.stall}, [](Ctx& c) { c.String(200, c.Body()); });
    Connection conn(server.Port());
    ASSERT_TRUE(conn.Send(PostHead(10)));
    for (int i = 0; i < tc.bytes_sent; ++i) {
      ASSERT_TRUE(conn.Send(std::string(1, static_cast<char>('0' + i))));
      std::this_thread::sleep_for(tc.pause);
    }
    if (tc.bytes_sent == 10) {
      auto r = conn.Read();
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->body, "0123456789");
    } else {
      EXPECT_EQ(conn.WaitClosed(tc.closed ? kHangGuard : 700ms), tc.closed);
    }
  }
}

}  // namespace
}  // namespace web
