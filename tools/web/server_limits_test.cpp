// The server under many waiting clients, with its time and size limits, and at shutdown.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "tools/procfs/procfs.hpp"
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

std::size_t ProcessThreads() {
  auto stat = procfs::ReadSelfStat();
  return stat ? static_cast<std::size_t>(stat->num_threads) : 0;
}

TEST(ServerLimits, ANewCallerIsServedWhileManyIdleAndSlowClientsHoldConnections) {
  // The one process-wide deadline thread starts with the first deadline; it is not the server's.
  rt::WithTimeout(rt::Context::Background(), 1h).second();
  const std::size_t threads_before = ProcessThreads();
  constexpr std::size_t kIdle = 1100;  // past the old ceiling of 1024 connections
  constexpr std::size_t kSlow = 200;
  {
    RunningServer server({}, [](Ctx& c) { c.String(200, "ok"); });
    std::vector<std::unique_ptr<Connection>> idle;
    for (std::size_t i = 0; i < kIdle; ++i) {
      auto& conn = idle.emplace_back(std::make_unique<Connection>(server.Port()));
      ASSERT_TRUE(conn->Send(GetRequest("/idle")));
      auto r = conn->Read();
      ASSERT_TRUE(r) << i << ": " << r.error().Message();
      ASSERT_TRUE(r->keep_alive);
    }
    std::vector<std::unique_ptr<Connection>> slow;
    for (std::size_t i = 0; i < kSlow; ++i) {
      auto& conn = slow.emplace_back(std::make_unique<Connection>(server.Port()));
      ASSERT_TRUE(conn->Send("GET /slow HTTP/1.1\r\nHo"));
    }
    auto r = testing::Request(server.Port(), "GET", "/health");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, 200);
    // Waiting connections cost no thread.
    EXPECT_LT(ProcessThreads(), threads_before + 64);
    // The idle ones are still usable.
    ASSERT_TRUE(idle.front()->Send(GetRequest("/again")));
    EXPECT_TRUE(idle.front()->Read());
  }
  // Every thread of the server is joined when it goes.
  EXPECT_EQ(ProcessThreads(), threads_before);
}

TEST(ServerLimits, HeaderAndIdleLimitsCloseConnectionsThatWait) {
  struct Case {
    const char* name;
    ServerOptions options;
    bool request_first;  // one whole request before going quiet (keep-alive idle)
    std::string sent;    // then this, and silence
    bool closed;
  };
  const Case cases[] = {
      {"head sent a part at a time", {.header_timeout = 200ms}, false, "GET / HTTP/1.1\r\nHo", true},
      {"connected, nothing sent", {.header_timeout = 200ms}, false, "", true},
      {"idle after a request", {.idle_timeout = 200ms}, true, "", true},
      {"next head started after a request", {.header_timeout = 200ms, .idle_timeout = 0ms}, true, "GET / HT", true},
      {"idle limit alone spares a new connection", {.header_timeout = 0ms, .idle_timeout = 200ms}, false, "", false},
      {"no limits", {.header_timeout = 0ms, .idle_timeout = 0ms}, true, "GET / HT", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RunningServer server(tc.options, [](Ctx& c) { c.String(200, "ok"); });
    Connection conn(server.Port());
    if (tc.request_first) {
      ASSERT_TRUE(conn.Send(GetRequest("/")));
      ASSERT_TRUE(conn.Read());
    }
    if (!tc.sent.empty()) {
      ASSERT_TRUE(conn.Send(tc.sent));
    }
    EXPECT_EQ(conn.WaitClosed(tc.closed ? kHangGuard : 700ms), tc.closed);
  }
}

TEST(ServerLimits, BlockedHandlersDoNotStarveOtherRequests) {
  constexpr int kBlocked = 24;  // more than the workers started at first
  std::latch all_blocked(kBlocked);
  std::promise<void> release;
  auto released = release.get_future().share();
  RunningServer server({}, [&](Ctx& c) {
    if (c.Path() == "/block") {
      all_blocked.count_down();
      released.wait();
    }
    c.String(200, c.Path());
  });
  std::vector<std::unique_ptr<Connection>> blocked;
  for (int i = 0; i < kBlocked; ++i) {
    auto& conn = blocked.emplace_back(std::make_unique<Connection>(server.Port()));
    ASSERT_TRUE(conn->Send(GetRequest("/block")));
  }
  all_blocked.wait();  // would hang if handlers could not all run at once
  auto r = testing::Request(server.Port(), "GET", "/fast");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->body, "/fast");
  release.set_value();
  for (auto& conn : blocked) {
    auto b = conn->Read();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->body, "/block");
  }
}

// Pushes `bytes` as the body until the connection fails; returns how much went out.
std::size_t PushUntilRefused(Connection& conn, std::size_t total, bool chunked) {
  const std::string piece(64 * 1024, 'x');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
  const std::string chunk = size_line + piece + "\r\n";
  std::size_t sent = 0;
  while (sent < total) {
    if (!conn.Send(chunked ? chunk : piece)) break;
    sent += piece.size();
  }
  return sent;
}

TEST(ServerLimits, ABodyOverTheLimitIsRefusedWith413AndNotRead) {
  constexpr std::size_t kLimit = 1u << 20;
  constexpr std::size_t kHuge = std::size_t{512} << 20;
  // Far less than a body read through: what the socket buffers of both ends hold.
  constexpr std::size_t kUnreadAtMost = std::size_t{64} << 20;
  struct Case {
    const char* name;
    bool chunked;
    std::size_t declared;  // Content-Length; ignored for chunked
    bool own_answer;
    int status;
  };
  const Case cases[] = {
      {"declared length over the limit", false, kHuge, true, 413},
      {"declared length over the limit, plain answer", false, kHuge, false, 413},
      {"chunked body passing the limit", true, 0, true, 413},
      {"declared length at the limit", false, kLimit, true, 200},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ServerOptions options{.max_body_bytes = kLimit};
    if (tc.own_answer) options.body_too_large = [] { return OwnAnswer{"application/json", R"({"too":"large"})"}; };
    std::atomic<bool> handler_ran{false};
    RunningServer server(options, [&](Ctx& c) {
      handler_ran = true;
      c.String(200, std::to_string(c.Body().size()));
    });
    Connection conn(server.Port());
    std::string head = "POST /upload HTTP/1.1\r\nHost: t\r\n";
    head += tc.chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                       : "Content-Length: " + std::to_string(tc.declared) + "\r\n\r\n";
    ASSERT_TRUE(conn.Send(head));
    // The body goes out from its own thread while the answer is read, as a client that
    // does not wait for it would do.
    auto pushed = std::async(std::launch::async,
                             [&] { return PushUntilRefused(conn, tc.chunked ? kHuge : tc.declared, tc.chunked); });
    auto r = conn.Read();
    const std::size_t sent = pushed.get();
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, tc.status);
    if (tc.status == 413) {
      EXPECT_EQ(r->body, tc.own_answer ? R"({"too":"large"})" : "413 Payload Too Large");
      EXPECT_FALSE(r->keep_alive);
      EXPECT_LT(sent, kUnreadAtMost);
      EXPECT_TRUE(conn.WaitClosed(kHangGuard));
      EXPECT_FALSE(handler_ran);
    } else {
      EXPECT_EQ(r->body, std::to_string(kLimit));
    }
  }
}

TEST(ServerLimits, ShutdownLetsRunningStreamsFinishThenClosesThem) {
  constexpr int kStreams = 3;
  std::latch all_started(kStreams);
  std::promise<void> release;
  auto released = release.get_future().share();
  RunningServer server({}, [&](Ctx& c) {
    if (c.Path() != "/stream") {
      c.String(200, "quick");
      return;
    }
    ASSERT_TRUE(c.StartStream(200, "application/x-ndjson"));
    ASSERT_TRUE(c.WriteChunk("one\n"));
    ASSERT_TRUE(c.Flush());
    all_started.count_down();
    released.wait();
    // Shutting down does not cancel a running request; the stream goes on to its end.
    EXPECT_FALSE(c.Context().Done());
    ASSERT_TRUE(c.WriteChunk("two\n"));
  });
  Connection idle(server.Port());
  ASSERT_TRUE(idle.Send(GetRequest("/quick")));
  ASSERT_TRUE(idle.Read());
  std::vector<std::unique_ptr<Connection>> streams;
  for (int i = 0; i < kStreams; ++i) {
    auto& conn = streams.emplace_back(std::make_unique<Connection>(server.Port()));
    ASSERT_TRUE(conn->Send(GetRequest("/stream")));
    ASSERT_TRUE(conn->ReadHead());
  }
  all_started.wait();

  auto shutdown = std::async(std::launch::async, [&] { return server.Stop(kHangGuard); });
  EXPECT_TRUE(idle.WaitClosed(kHangGuard));
  EXPECT_EQ(shutdown.wait_for(100ms), std::future_status::timeout);  // the streams still run
  release.set_value();
  for (auto& conn : streams) {
    std::string body;
    for (auto part = conn->ReadSome(); part && !part->empty(); part = conn->ReadSome()) body += *part;
    EXPECT_EQ(body, "one\ntwo\n");
    EXPECT_TRUE(conn->WaitClosed(kHangGuard));
  }
  auto st = shutdown.get();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ServerClosed()));
}

}  // namespace
}  // namespace web
