/*
 * Tests of the HTTP server driven over real sockets. Each test starts a RunningServer with a
 * handler, sends raw HTTP through testing::Connection, and checks the status, body, framing and
 * whether the connection stays open. They cover header and read limits, keep-alive and pipelining,
 * refused framings, streamed and broken answers, cancellation of the request context when the
 * client leaves or the base context is cancelled, and shutdown. They also cover listen failure,
 * counting and capping of open connections, and framing by version, method and status. Most waits
 * are bounded by kHangGuard, so a fault fails a test instead of hanging it.
 */
#include "tools/web/server.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tools/web/testing/http_client.hpp"
#include "tools/web/testing/server_fixture.hpp"

namespace web {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::GetRequest;
using testing::kHangGuard;
using testing::RunningServer;

// Each case sends one field of "X-Big: " plus header_bytes letters. So 1.5 MiB passes a 2 MiB
// limit but not the 1 MiB one, and 1000 bytes passes easily.
TEST(Server, HeaderSizeLimitIsAnsweredWith431ByTheServer) {
  struct Case {
    std::size_t limit;
    std::size_t header_bytes;
    int status;
  };
  const Case cases[] = {
      {.limit = 2u << 20, .header_bytes = 3u << 19, .status = 200},  // 1.5 MiB under a 2 MiB limit
      {.limit = 1u << 20, .header_bytes = 3u << 19, .status = 431},  // the 1 MiB default refuses it
      {.limit = 1u << 20, .header_bytes = 1000, .status = 200},
      // far more than the limit: the answer must survive the unread rest of the request
      {.limit = 1u << 20, .header_bytes = 4u << 20, .status = 431},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.limit) + "/" + std::to_string(tc.header_bytes));
    // Options are given when the server is built, so each case gets a server of its own with that
    // limit.
    RunningServer server({.max_header_bytes = tc.limit}, [](Ctx& c) { c.String(200, "ok"); });
    Connection conn(server.Port());
    ASSERT_TRUE(conn.Send(GetRequest("/", "X-Big: " + std::string(tc.header_bytes, 'a') + "\r\n")));
    auto r = conn.Read();
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, tc.status);
    // Only a refusal must also announce the close; a 200 may keep the connection.
    if (tc.status == 431) {
      EXPECT_FALSE(r->keep_alive);
    }
  }
}

// read_timeout counts from when the server starts waiting for a request. So unfinished headers, a
// body with 3 of 10 declared bytes, and a connection that never sends anything are all closed;
// with zero, none is.
TEST(Server, ReadTimeoutClosesSlowAndIdleConnectionsOnlyWhenSet) {
  struct Case {
    std::chrono::milliseconds timeout;
    std::string sent;  // what the client sends before going silent
    bool closed;
  };
  const Case cases[] = {
      {.timeout = 200ms, .sent = "GET / HTTP/1.1\r\nHost: t\r\n", .closed = true},  // headers never finish
      {.timeout = 200ms, .sent = "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc", .closed = true},
      {.timeout = 200ms, .sent = "", .closed = true},  // idle connection
      {.timeout = 0ms, .sent = "GET / HTTP/1.1\r\nHost: t\r\n", .closed = false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.timeout.count()) + " " + tc.sent);
    RunningServer server({.read_timeout = tc.timeout}, [](Ctx& c) { c.String(200, "ok"); });
    Connection conn(server.Port());
    if (!tc.sent.empty()) {
      ASSERT_TRUE(conn.Send(tc.sent));
    }
    // A closing case may take up to the hang guard, which tolerates a slow machine. The open case
    // waits 600 ms, three times the 200 ms timeout of the others, to show that nothing closes.
    EXPECT_EQ(conn.WaitClosed(tc.closed ? kHangGuard : 600ms), tc.closed);
  }
}

TEST(Server, KeepAliveServesSeveralRequestsOnOneConnectionUnlessTheClientAsksToClose) {
  // The body echoes the path and the peer address, so two answers can be compared for which client
  // socket they came from.
  RunningServer server({}, [](Ctx& c) { c.String(200, c.Path() + " from " + c.Req().remote_addr); });
  Connection conn(server.Port());
  // two requests sent back to back (pipelined) and a third after the answers
  ASSERT_TRUE(conn.Send(GetRequest("/a") + GetRequest("/b")));
  auto a = conn.Read();
  auto b = conn.Read();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->body.starts_with("/a from 127.0.0.1:"));
  EXPECT_EQ(b->body.substr(2), a->body.substr(2));  // same peer, same connection
  EXPECT_TRUE(b->keep_alive);
  ASSERT_TRUE(conn.Send(GetRequest("/c", "Connection: close\r\n")));
  auto c = conn.Read();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->status, 200);
  EXPECT_FALSE(c->keep_alive);
  EXPECT_TRUE(conn.WaitClosed(kHangGuard));

  // An HTTP/1.0 request that does not ask for keep-alive is answered and then closed.
  Connection old(server.Port());
  ASSERT_TRUE(old.Send("GET /d HTTP/1.0\r\n\r\n"));
  auto d = old.Read();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->body.substr(0, 2), "/d");
  EXPECT_TRUE(old.WaitClosed(kHangGuard));
}

// Each request uses a connection of its own, since a 400 may end the connection it came on.
TEST(Server, MalformedRequestsAre400AndExpectContinueIsHonoured) {
  RunningServer server({}, [](Ctx& c) { c.String(200, "got " + c.Body()); });
  {
    Connection conn(server.Port());
    ASSERT_TRUE(conn.Send("this is not http\r\n\r\n"));
    auto r = conn.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
  }
  {
    Connection conn(server.Port());
    // "%zz" is no valid percent escape, so decoding the path fails and the request is refused.
    ASSERT_TRUE(conn.Send("GET /%zz HTTP/1.1\r\nHost: t\r\n\r\n"));
    auto r = conn.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
  }
  {
    Connection conn(server.Port());
    // The client holds back its four body bytes until the interim 100. Read returns that interim
    // answer as a response of its own, and the final answer comes from a second Read.
    ASSERT_TRUE(conn.Send("POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
    auto cont = conn.Read();
    ASSERT_TRUE(cont);
    EXPECT_EQ(cont->status, 100);
    ASSERT_TRUE(conn.Send("body"));
    auto r = conn.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "got body");
  }
}

// Only chunked as the sole and last coding is accepted. A known coding before chunked is 501.
// Transfer-Encoding alongside Content-Length, chunked twice or not last, a coding without chunked,
// and a folded Transfer-Encoding or Content-Length are 400. Folding of unrelated fields is still
// accepted.
TEST(Server, FramingsThatLeaveTheBodyLengthInDoubtAreRefused) {
  struct Case {
    const char* name;
    std::string head_fields;  // after the request line and Host
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"chunked", "Transfer-Encoding: chunked\r\n", "4\r\nbody\r\n0\r\n\r\n", 200},
      {"chunked in any case, with an empty list element", "Transfer-Encoding: , Chunked\r\n", "4\r\nbody\r\n0\r\n\r\n",
       200},
      {"a coding this server does not decode before chunked", "Transfer-Encoding: gzip, chunked\r\n",
       "4\r\nbody\r\n0\r\n\r\n", 501},
      {"the same, over two fields", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
       "4\r\nbody\r\n0\r\n\r\n", 501},
      {"identity with a length", "Transfer-Encoding: identity\r\nContent-Length: 4\r\n", "body", 400},
      {"a length, then identity", "Content-Length: 4\r\nTransfer-Encoding: identity\r\n", "body", 400},
      {"chunked not last", "Transfer-Encoding: chunked, gzip\r\n", "body", 400},
      {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", "4\r\nbody\r\n0\r\n\r\n", 400},
      {"a coding without chunked", "Transfer-Encoding: gzip\r\n", "body", 400},
      {"a folded Transfer-Encoding", "Transfer-Encoding: gzip,\r\n chunked\r\n", "4\r\nbody\r\n0\r\n\r\n", 400},
      {"a Transfer-Encoding folded from an empty line", "Transfer-Encoding:\r\n\tchunked\r\n", "4\r\nbody\r\n0\r\n\r\n",
       400},
      {"a folded Content-Length", "Content-Length:\r\n 4\r\n", "body", 400},
      {"another field folded", "X-Note: one\r\n two\r\nContent-Length: 4\r\n", "body", 200},
  };
  // One server serves all cases, each on a fresh connection, because the refused ones are closed
  // by the server.
  RunningServer server({}, [](Ctx& c) { c.String(200, "got " + c.Body()); });
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Connection conn(server.Port());
    ASSERT_TRUE(conn.Send("POST /upload HTTP/1.1\r\nHost: t\r\n" + tc.head_fields + "\r\n" + tc.body));
    auto r = conn.Read();
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, tc.status);
    if (tc.status == 200) {
      EXPECT_EQ(r->body, "got body");
    } else {
      // After a refused framing the body's end is unknown, so the rest of the bytes cannot be read
      // as a next request and the connection must close.
      EXPECT_FALSE(r->keep_alive);
      EXPECT_TRUE(conn.WaitClosed(kHangGuard));
    }
  }
}

TEST(Server, PipelinedRequestsAreServedFromWhatIsAlreadyRead) {
  // The bytes of every request arrive at once; each further one is already read when the one
  // before is answered. Without a wake-up of their own they wait for the loop's periodic
  // sweep, 100 ms each, which would take far longer than the guard here.
  constexpr int kRequests = 200;
  RunningServer server({}, [](Ctx& c) { c.String(200, c.Path()); });
  Connection conn(server.Port(), kHangGuard);
  std::string burst;
  for (int i = 0; i < kRequests; ++i) burst += GetRequest("/r" + std::to_string(i));
  ASSERT_TRUE(conn.Send(burst));
  // A deadline over the whole loop catches answers that each arrive within a read's limit but late
  // in total.
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "answers " << i << " and later still wait";
    auto r = conn.Read();
    ASSERT_TRUE(r) << i << ": " << r.error().Message();
    EXPECT_EQ(r->body, "/r" + std::to_string(i));
  }
}

TEST(Server, StreamedAnswerReachesTheClientChunkByChunkAsItIsFlushed) {
  std::promise<void> first_seen;
  auto first_seen_future = first_seen.get_future().share();
  RunningServer server({}, [&](Ctx& c) {
    c.Header("Cache-Control", "no-cache");
    // Cache-Control is set before StartStream, so it goes out in the streamed head.
    ASSERT_TRUE(c.StartStream(200, "application/x-ndjson"));
    ASSERT_TRUE(c.WriteChunk(R"({"n":1})"));
    ASSERT_TRUE(c.Flush());
    // The second chunk is only written once the client has seen the first one.
    ASSERT_EQ(first_seen_future.wait_for(kHangGuard), std::future_status::ready);
    ASSERT_TRUE(c.WriteChunk(R"({"n":2})"));
    ASSERT_TRUE(c.Flush());
  });
  Connection conn(server.Port());
  ASSERT_TRUE(conn.Send(GetRequest("/load")));
  auto head = conn.ReadHead();
  ASSERT_TRUE(head) << head.error().Message();
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->chunked);
  EXPECT_EQ(head->headers.Get("Content-Type"), "application/x-ndjson");
  EXPECT_EQ(head->headers.Get("Cache-Control"), "no-cache");
  std::string body;
  // ReadSome returns decoded body bytes in pieces, so this loops until the 7 bytes of the first
  // object have arrived.
  while (body.size() < 7) {
    auto part = conn.ReadSome();
    ASSERT_TRUE(part);
    body += *part;
  }
  EXPECT_EQ(body, R"({"n":1})");
  // Only now does the handler write its second chunk. If the server held the first chunk back
  // until the end, this test would wait out the hang guard.
  first_seen.set_value();
  // An empty piece is the terminating chunk, so the loop ends there with both objects read.
  for (;;) {
    auto part = conn.ReadSome();
    ASSERT_TRUE(part);
    if (part->empty()) break;
    body += *part;
  }
  EXPECT_EQ(body, R"({"n":1}{"n":2})");
  // the connection stays usable after the terminating chunk
  ASSERT_TRUE(conn.Send(GetRequest("/again")));
  auto again = conn.Read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

TEST(Server, ABrokenStreamEndsTheConnectionWithoutTheBodysEnd) {
  // Both paths write "first part". /broken then calls BreakStream, while /whole just returns and
  // lets the server end the stream.
  RunningServer server({}, [](Ctx& c) {
    ASSERT_TRUE(c.StartStream(200, "application/octet-stream"));
    ASSERT_TRUE(c.WriteChunk("first part"));
    if (c.Path() == "/broken") c.BreakStream();
  });
  for (const std::string path : {"/whole", "/broken"}) {
    SCOPED_TRACE(path);
    Connection conn(server.Port());
    ASSERT_TRUE(conn.Send(GetRequest(path)));
    ASSERT_TRUE(conn.ReadHead());
    std::string body;
    rt::Result<std::string> part;
    // At the last chunk ReadSome gives an empty piece; when the connection ends mid-body it gives
    // an error. Whether part is true is what tells the two apart.
    for (;;) {
      part = conn.ReadSome();
      if (!part || part->empty()) break;
      body += *part;
    }
    EXPECT_EQ(body, "first part");
    // A whole answer ends with its last chunk; a broken one with the connection, mid-body.
    EXPECT_EQ(static_cast<bool>(part), path == "/whole");
    // The short-circuit means only the broken path is required to see the connection close.
    EXPECT_TRUE(path == "/whole" || conn.WaitClosed(kHangGuard));
  }
}

TEST(Server, ClientGoingAwayCancelsTheRequestContext) {
  struct Case {
    const char* name;
    bool streams;  // the handler writes while it runs; else it only waits
    bool reset;    // the client resets the connection; else it closes it in order
  };
  // A client that closes in order looks like one that only half-closed until something is
  // sent to it; the server asks with an interim answer, which a closed socket refuses.
  const Case cases[] = {
      {"closed in order while the handler waits", false, false},
      {"reset while the handler waits", false, true},
      {"closed while the answer streams", true, false},
      {"reset while the answer streams", true, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::promise<void> started;
    std::promise<std::string> outcome;
    RunningServer server({}, [&](Ctx& c) {
      if (!tc.streams) {
        started.set_value();
        // WaitFor returns true once the context has ended before the guard. The outcome joins the
        // context error with " gone" only when ClientGone also holds, so "context canceled gone"
        // needs both.
        const bool ended = c.Context().WaitFor(kHangGuard);
        outcome.set_value(ended ? c.Context().Err().Message() + (c.ClientGone() ? " gone" : "") : "still running");
        if (ended) {  // a stream would stop here
          // After cancellation a flush toward the departed client must fail.
          EXPECT_FALSE(c.Flush());
        }
        return;
      }
      ASSERT_TRUE(c.StartStream(200, "text/plain"));
      started.set_value();
      // Writes until the request ends; bounded so that a fault ends the test instead of hanging it.
      for (int i = 0; i < 500 && !c.Context().Done(); ++i) {
        (void)c.WriteChunk("tick\n");
        (void)c.Flush();
        // WaitFor serves as a 20 ms pause that wakes at once on cancellation. With at most 500
        // ticks, the loop stays finite.
        c.Context().WaitFor(20ms);
      }
      outcome.set_value(c.Context().Done() ? c.Context().Err().Message() + (c.ClientGone() ? " gone" : "")
                                           : "still running");
    });
    Connection conn(server.Port());
    ASSERT_TRUE(conn.Send(GetRequest("/slow")));
    ASSERT_EQ(started.get_future().wait_for(kHangGuard), std::future_status::ready);
    // A streaming case reads the head first, so the client leaves only after the answer has begun.
    if (tc.streams) {
      ASSERT_TRUE(conn.ReadHead());
    }
    if (tc.reset) {
      conn.Reset();
    } else {
      conn.Close();
    }
    auto f = outcome.get_future();
    ASSERT_EQ(f.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(f.get(), "context canceled gone");
  }
}

// Shutting down only the client's sending side leaves it able to read. So the request must run on
// uncancelled and be answered whole, after which the connection closes.
TEST(Server, HalfClosedClientIsNotCancelledAndGetsItsWholeAnswer) {
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "buffered");
    std::promise<void> started;
    std::promise<void> half_closed;
    RunningServer server({}, [&](Ctx& c) {
      if (streamed) {
        ASSERT_TRUE(c.StartStream(200, "text/plain"));
        ASSERT_TRUE(c.WriteChunk("first "));
      }
      started.set_value();
      ASSERT_EQ(half_closed.get_future().wait_for(kHangGuard), std::future_status::ready);
      // Long enough for the end of the client's sending side to reach the server, which used
      // to cancel the request right then.
      const bool cancelled = c.Context().WaitFor(300ms);
      c.String(200, cancelled ? "cancelled" : "not cancelled");
    });
    Connection conn(server.Port());
    // Interim answers the server sends to probe a quiet client are skipped, so Read returns the
    // final answer.
    conn.SkipInterimAnswers();
    ASSERT_TRUE(conn.Send(GetRequest("/half")));
    ASSERT_EQ(started.get_future().wait_for(kHangGuard), std::future_status::ready);
    conn.ShutdownWrite();
    half_closed.set_value();
    // Read returns a whole response only once the stream's last chunk arrives, so a cut stream
    // would fail here.
    auto r = conn.Read();  // a whole answer: a stream needs its last chunk for this
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->body, streamed ? "first not cancelled" : "not cancelled");
    EXPECT_EQ(r->chunked, streamed);
    // A stream's head went out before the half-close; either way no further request can come.
    if (!streamed) {
      EXPECT_FALSE(r->keep_alive);
    }
    EXPECT_TRUE(conn.WaitClosed(kHangGuard));
  }
}

// Cancelling the base context given to RunningServer cancels each running request's context. The
// handler may still answer afterwards: its 503 body carries the context's error text.
TEST(Server, CancellingTheBaseContextReachesRequestsWhichMayStillAnswer) {
  auto [base, cancel_base] = rt::WithCancel(rt::Context::Background());
  std::promise<void> started;
  RunningServer server(
      {},
      [&](Ctx& c) {
        started.set_value();
        c.Context().WaitFor(kHangGuard);
        // Err is false when the context was not cancelled, which gives the "not cancelled" body.
        c.String(503, c.Context().Err() ? c.Context().Err().Message() : "not cancelled");
      },
      base);
  Connection conn(server.Port());
  ASSERT_TRUE(conn.Send(GetRequest("/work")));
  ASSERT_EQ(started.get_future().wait_for(kHangGuard), std::future_status::ready);
  cancel_base();
  auto r = conn.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "context canceled");
}

TEST(Server, AStreamCutByCancellationEndsWithoutItsLastChunk) {
  auto [base, cancel_base] = rt::WithCancel(rt::Context::Background());
  std::promise<void> started;
  RunningServer server(
      {},
      [&](Ctx& c) {
        ASSERT_TRUE(c.StartStream(200, "application/x-ndjson"));
        ASSERT_TRUE(c.WriteChunk("part"));
        ASSERT_TRUE(c.Flush());
        started.set_value();
        // Stops on the cancellation, as a load does, without saying that the stream is cut.
        c.Context().WaitFor(kHangGuard);
      },
      base);
  Connection conn(server.Port());
  ASSERT_TRUE(conn.Send(GetRequest("/stream")));
  ASSERT_TRUE(conn.ReadHead());
  ASSERT_EQ(started.get_future().wait_for(kHangGuard), std::future_status::ready);
  cancel_base();
  std::string body;
  rt::Result<std::string> part;
  // Reads are capped at 1000 so a server that keeps sending cannot keep the loop going.
  for (int i = 0; i < 1000; ++i) {
    part = conn.ReadSome();
    if (!part || part->empty()) break;
    body += *part;
  }
  EXPECT_EQ(body, "part");
  // A failed read, not an empty piece, shows the last chunk never came.
  EXPECT_FALSE(part) << "the cut stream ended as if whole";
  EXPECT_TRUE(conn.WaitClosed(kHangGuard));
}

TEST(Server, ShutdownClosesIdleConnectionsAndWaitsForActiveRequests) {
  std::promise<void> started;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  RunningServer server({}, [&](Ctx& c) {
    if (c.Path() == "/slow") {
      started.set_value();
      release_future.wait();
    }
    c.String(200, "done " + c.Path());
  });
  Connection idle(server.Port());
  ASSERT_TRUE(idle.Send(GetRequest("/quick")));
  ASSERT_TRUE(idle.Read());
  Connection active(server.Port());
  ASSERT_TRUE(active.Send(GetRequest("/slow")));
  ASSERT_EQ(started.get_future().wait_for(kHangGuard), std::future_status::ready);

  // Stop runs on a thread of its own, since it blocks until the slow request is done or the guard
  // passes.
  auto shutdown = std::async(std::launch::async, [&] { return server.Stop(kHangGuard); });
  EXPECT_TRUE(idle.WaitClosed(kHangGuard));
  // No result after 100 ms shows that Stop is waiting on the request still running.
  EXPECT_EQ(shutdown.wait_for(100ms), std::future_status::timeout);  // the slow request still runs
  Connection late(server.Port());
  // A late connect may be refused outright or accepted by the system and then closed; either way
  // it is not served.
  EXPECT_TRUE(!late.Connected() || late.WaitClosed(kHangGuard));  // no longer accepting

  release.set_value();
  auto r = active.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "done /slow");
  // An answer given during shutdown tells the client the connection will close.
  EXPECT_FALSE(r->keep_alive);
  auto st = shutdown.get();
  // After an orderly stop, Stop's result is the error ServerClosed, not success.
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ServerClosed()));  // Serve's result after an orderly shutdown
}

TEST(Server, ShutdownGivesUpAtItsDeadlineWithTheDeadlineError) {
  std::promise<void> started;
  // A unique_ptr lets the test destroy the server at a chosen point, after Stop has already given
  // up.
  auto server = std::make_unique<RunningServer>(ServerOptions{}, [&](Ctx& c) {
    started.set_value();
    c.Context().WaitFor(kHangGuard);  // ends when the server is destroyed
  });
  Connection conn(server->Port());
  ASSERT_TRUE(conn.Send(GetRequest("/stuck")));
  ASSERT_EQ(started.get_future().wait_for(kHangGuard), std::future_status::ready);
  // The handler waits far past 200 ms, so Stop reaches its deadline while the request still runs
  // and returns DeadlineExceeded.
  auto st = server->Stop(200ms);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(rt::DeadlineExceeded()));
  server.reset();  // cancels the stuck request and waits for it
}

TEST(Server, ListenFailureNamesTheAddress) {
  RunningServer first({}, [](Ctx& c) { c.String(200, ""); });
  // A plain Server, not RunningServer, so the test can call Serve here and get its result on this
  // thread.
  Server second({.host = "127.0.0.1", .port = first.Port()}, [](Ctx&) {});
  auto st = second.Serve(rt::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("127.0.0.1:" + std::to_string(first.Port())), std::string::npos)
      << st.error().Message();
  EXPECT_FALSE(st.error().Is(ServerClosed()));
}

}  // namespace
}  // namespace web

namespace web {
namespace {

// OpenConnections takes no server and counts connections from acceptance to close, idle keep-alive
// ones included. Two idle connections plus the asking one give "3".
TEST(Server, CountsOpenConnectionsIdleOnesIncludedUntilTheyClose) {
  testing::RunningServer server({}, [](Ctx& c) { c.String(200, std::to_string(OpenConnections())); });
  testing::Connection idle1(server.Port());
  testing::Connection idle2(server.Port());
  for (auto* conn : {&idle1, &idle2}) {
    ASSERT_TRUE(conn->Send(GetRequest("/")));
    ASSERT_TRUE(conn->Read());  // answered, then kept open and idle
  }
  {
    testing::Connection asking(server.Port());
    ASSERT_TRUE(asking.Send(GetRequest("/")));
    auto r = asking.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "3");
  }
  idle1.Close();
  idle2.Close();
  // The server notices closes asynchronously, so the test polls until the count returns to 0,
  // which also needs the asking connection, closed at its scope's end.
  testsupport::Eventually([&] { return OpenConnections() == 0; }, kHangGuard, 10ms);
  EXPECT_EQ(OpenConnections(), 0u);
}

TEST(Server, ConnectionCeilingHoldsFurtherClientsUntilASlotFrees) {
  // With max_connections 1, a second client is not accepted until the first connection closes.
  testing::RunningServer server({.max_connections = 1}, [](Ctx& c) { c.String(200, "hi"); });
  testing::Connection first(server.Port());
  ASSERT_TRUE(first.Send(GetRequest("/1")));
  ASSERT_TRUE(first.Read());  // first stays open (keep-alive) and holds the only slot
  // The 400 ms bound makes the Read fail while the server leaves this connection unaccepted and
  // its request unread.
  testing::Connection second(server.Port(), std::chrono::milliseconds(400));
  ASSERT_TRUE(second.Send(GetRequest("/2")));
  EXPECT_FALSE(second.Read());  // not served while the slot is taken
  first.Close();
  rt::Result<testing::Response> r = rt::Fail("not read");
  // Eventually repeats the read until the closed first connection frees the slot and the second
  // request is answered.
  ASSERT_TRUE(testsupport::Eventually([&] {
    r = second.Read();
    return static_cast<bool>(r);
  })) << r.error().Message();
  EXPECT_EQ(r->status, 200);
}

}  // namespace
}  // namespace web

namespace web {
namespace {

TEST(Server, FramesAnswersByProtocolVersionMethodAndStatus) {
  testing::RunningServer server({}, [](Ctx& c) {
    if (c.Path() == "/stream") {
      (void)c.StartStream(200, "text/plain");
      (void)c.WriteChunk("ab");
      (void)c.WriteChunk("cd");
    } else if (c.Path() == "/empty") {
      // Status alone sets 204 with no body, so the answer carries no Content-Length.
      c.Status(204);
    } else {
      c.String(200, "hello");
    }
  });
  struct Case {
    std::string name, raw;
    bool head;
    int status;
    std::string body, content_length;
    bool chunked, closes;
  };
  // Each case gives the raw request, whether it is HEAD, and the expected status, body,
  // Content-Length (empty when absent), chunking, and whether the connection closes.
  const Case cases[] = {
      {"1.1 stream is chunked", "GET /stream HTTP/1.1\r\nHost: t\r\n\r\n", false, 200, "abcd", "", true, false},
      {"1.0 stream ends with the connection", "GET /stream HTTP/1.0\r\n\r\n", false, 200, "abcd", "", false, true},
      {"HEAD keeps the length, sends no body", "HEAD /x HTTP/1.1\r\nHost: t\r\n\r\n", true, 200, "", "5", false, false},
      {"204 has neither body nor length", "GET /empty HTTP/1.1\r\nHost: t\r\n\r\n", false, 204, "", "", false, false},
      {"1.0 keep-alive on request", "GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false, 200, "hello", "5",
       false, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testing::Connection conn(server.Port());
    ASSERT_TRUE(conn.Send(tc.raw));
    // Passing tc.head tells the client that a HEAD answer has no body despite its Content-Length.
    auto r = conn.Read(tc.head);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, tc.status);
    EXPECT_EQ(r->body, tc.body);
    EXPECT_EQ(r->headers.Get("Content-Length"), tc.content_length);
    EXPECT_EQ(r->chunked, tc.chunked);
    // Every answer, whatever its framing, carries a Date field.
    EXPECT_FALSE(r->headers.Get("Date").empty());
    // A 1.0 stream has no chunked framing, so its end can only be marked by closing the
    // connection.
    if (tc.closes) {
      EXPECT_TRUE(conn.WaitClosed(kHangGuard));
    } else {
      // the connection is still good for another request
      ASSERT_TRUE(conn.Send(GetRequest("/x")));
      auto again = conn.Read();
      ASSERT_TRUE(again);
      EXPECT_EQ(again->body, "hello");
    }
  }
}

}  // namespace
}  // namespace web
