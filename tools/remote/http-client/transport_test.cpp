// The network transport against in-process servers: framing both ways, keep-alive reuse,
// bodies streamed in pieces, and every way an exchange can end early.
#include "tools/remote/http-client/transport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/support/recording_server.hpp"
#include "tests/support/silent_listener.hpp"
#include "tools/remote/http-client/client.hpp"

namespace remote::http_client {
namespace {

using namespace std::chrono_literals;
using testsupport::RecordedRequest;
using testsupport::RecordingServer;

// A request body handed over in small pieces, with no length known in advance.
class PieceReader final : public BodyReader {
 public:
  // Hands out at most piece bytes per call: "abcdefghij" with piece 3 gives 3, 3, 3, 1 and then 0.
  PieceReader(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  rt::Result<std::size_t> Read(const rt::Context&, char* dst, std::size_t n) override {
    const std::size_t take = std::min({n, piece_, text_.size() - pos_});
    std::memcpy(dst, text_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

// Echoes the body, or the path when the body is empty, and puts the method in X-Method; "/missing"
// is answered 404.
RecordingServer EchoServer() {
  return RecordingServer([](web::Ctx& c) {
    c.Header("X-Method", c.Method());
    c.String(c.Path() == "/missing" ? 404 : 200, c.Body().empty() ? c.Path() : c.Body());
  });
}

TEST(NetworkTransport, SendsEachKindOfBodyWithItsFraming) {
  RecordingServer server = EchoServer();
  NetworkTransport transport;
  struct Case {
    const char* name;
    Request req;
    std::string want_body;
    std::string want_length;  // empty: none
    std::string want_encoding;
  };
  std::vector<Case> cases;
  // The query is not part of Path, so "/a/b?x=1" echoes "/a/b", while the recorded target keeps
  // the query.
  cases.push_back({"GET without body", {.method = "GET", .url = server.Url() + "/a/b?x=1"}, "/a/b", "", ""});
  cases.push_back(
      {"POST with text", {.method = "POST", .url = server.Url() + "/p", .body = "{\"k\":1}"}, "{\"k\":1}", "7", ""});
  // A PUT with no body still announces Content-Length 0, unlike the GET above, which sends none.
  cases.push_back({"PUT without body", {.method = "PUT", .url = server.Url() + "/e"}, "/e", "0", ""});
  // With content_length -1, the reader's pieces go out chunked and no Content-Length is sent.
  cases.push_back(
      {"PUT streamed, length unknown",
       {.method = "PUT", .url = server.Url() + "/s", .body_reader = std::make_shared<PieceReader>("abcdefghij", 3)},
       "abcdefghij",
       "",
       "chunked"});
  cases.push_back({"PUT streamed, length known",
                   {.method = "PUT",
                    .url = server.Url() + "/s",
                    .body_reader = std::make_shared<PieceReader>("abcdefghij", 4),
                    .content_length = 10},
                   "abcdefghij",
                   "10",
                   ""});
  for (auto& c : cases) {
    auto resp = transport.RoundTrip(c.req);
    ASSERT_TRUE(resp) << c.name << ": " << resp.error().Message();
    EXPECT_EQ(resp->status_code, 200) << c.name;
    EXPECT_EQ(resp->status, "200 OK") << c.name;
    EXPECT_EQ(resp->headers.Get("X-Method"), c.req.method) << c.name;
    auto body = resp->ReadAll();
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(*body, c.want_body) << c.name;
    const RecordedRequest seen = server.Requests().back();
    EXPECT_EQ(seen.headers.Get("Content-Length"), c.want_length) << c.name;
    EXPECT_EQ(seen.headers.Get("Transfer-Encoding"), c.want_encoding) << c.name;
    // Host carries the address and port taken from the URL.
    EXPECT_EQ(seen.headers.Get("Host"), "127.0.0.1:" + std::to_string(server.Port())) << c.name;
  }
  EXPECT_EQ(server.Requests()[0].target, "/a/b?x=1");
}

TEST(NetworkTransport, AnErrorStatusIsAnAnswerNotAFailure) {
  RecordingServer server = EchoServer();
  NetworkTransport transport;
  Request req{.url = server.Url() + "/missing"};
  auto resp = transport.RoundTrip(req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status_code, 404);
  EXPECT_EQ(resp->status, "404 Not Found");
  EXPECT_EQ(*resp->ReadAll(), "/missing");
}

TEST(NetworkTransport, AConnectionWhoseAnswerWasReadIsReusedForTheNextRequest) {
  RecordingServer server = EchoServer();
  NetworkTransport transport;
  for (int i = 0; i < 3; ++i) {
    Request req{.url = server.Url() + "/r"};
    auto resp = transport.RoundTrip(req);
    ASSERT_TRUE(resp);
    ASSERT_TRUE(resp->ReadAll());
    // One idle connection after each fully read answer: each request took it from the pool and
    // gave it back.
    EXPECT_EQ(transport.IdleConnections(server.Url()), 1u);
  }
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  // The same remote address means the server saw a single connection for all three requests.
  EXPECT_EQ(seen[0].remote_addr, seen[1].remote_addr);
  EXPECT_EQ(seen[1].remote_addr, seen[2].remote_addr);
}

TEST(NetworkTransport, AnAnswerDroppedBeforeItsEndClosesItsConnection) {
  RecordingServer server([](web::Ctx& c) { c.String(200, std::string(1 << 20, 'x')); });
  NetworkTransport transport;
  {
    Request req{.url = server.Url() + "/big"};
    auto resp = transport.RoundTrip(req);
    ASSERT_TRUE(resp);
    char some[100];
    // Only 100 of the 1 MiB are read, so the body is dropped with most of it still pending, and
    // its connection cannot be pooled.
    ASSERT_TRUE(resp->body->Read(some, sizeof some));
  }  // dropped unread
  EXPECT_EQ(transport.IdleConnections(server.Url()), 0u);
  Request again{.url = server.Url() + "/big"};
  auto resp = transport.RoundTrip(again);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->ReadAll()->size(), std::size_t{1} << 20);
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  // Different remote addresses show that the second request had to dial a new connection.
  EXPECT_NE(seen[0].remote_addr, seen[1].remote_addr);
}

TEST(NetworkTransport, AParkedConnectionTheServerClosedIsReplacedUnnoticed) {
  web::ServerOptions options;
  options.idle_timeout = 100ms;  // the server drops idle keep-alive connections quickly
  RecordingServer server([](web::Ctx& c) { c.String(200, "ok"); }, options);
  NetworkTransport transport;
  for (int i = 0; i < 2; ++i) {
    Request req{.method = "POST", .url = server.Url() + "/x", .body = "payload"};
    auto resp = transport.RoundTrip(req);
    ASSERT_TRUE(resp) << "request " << i << ": " << resp.error().Message();
    EXPECT_EQ(*resp->ReadAll(), "ok");
    // Longer than the server's idle limit, so the second request finds a parked connection the
    // server has closed.
    std::this_thread::sleep_for(400ms);
  }
  // Two requests recorded: the exchange on the closed connection was sent again on a fresh one,
  // and the server saw it once.
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(NetworkTransport, ALargeAnswerArrivesInPiecesOfTheCallersSize) {
  // 8 MiB, sent as 83 chunks of 100000 bytes and a last one of 88608.
  constexpr std::size_t kSize = 8 << 20;
  RecordingServer server([](web::Ctx& c) {
    if (!c.StartStream(200, "application/octet-stream")) return;
    std::string piece(100000, 'y');
    for (std::size_t sent = 0; sent < kSize; sent += piece.size()) {
      if (!c.WriteChunk(std::string_view(piece).substr(0, std::min(piece.size(), kSize - sent)))) return;
    }
  });
  NetworkTransport transport;
  Request req{.url = server.Url() + "/stream"};
  auto resp = transport.RoundTrip(req);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->content_length, -1);  // chunked
  char buf[4096];
  std::size_t total = 0;
  for (;;) {
    auto got = resp->body->Read(buf, sizeof buf);
    ASSERT_TRUE(got) << got.error().Message();
    if (*got == 0) break;
    // No read returns more than the caller's buffer, however large the server's chunks are.
    ASSERT_LE(*got, sizeof buf);
    EXPECT_EQ(buf[0], 'y');
    total += *got;
  }
  EXPECT_EQ(total, kSize);
  // Reading to the end hands the connection back to the pool.
  EXPECT_EQ(transport.IdleConnections(server.Url()), 1u);
}

TEST(NetworkTransport, AHeadRequestHasNoBodyWhateverTheLengthSays) {
  RecordingServer server([](web::Ctx& c) { c.String(200, "twelve bytes"); });
  NetworkTransport transport;
  Request req{.method = "HEAD", .url = server.Url() + "/h"};
  auto resp = transport.RoundTrip(req);
  ASSERT_TRUE(resp) << resp.error().Message();
  // The length header is reported as sent, but no body follows the head of a HEAD answer.
  EXPECT_EQ(resp->content_length, 12);
  EXPECT_EQ(*resp->ReadAll(), "");
}

TEST(NetworkTransport, FailsWithoutAnAnswerInEachWayAnExchangeCanEndEarly) {
  testsupport::SilentListener silent;
  RecordingServer closed([](web::Ctx&) {});
  // The stopped server's address, so dialing it is refused.
  const std::string refused = closed.Url();
  closed.Stop();

  struct Case {
    const char* name;
    std::string url;
    web::Headers headers;
    std::chrono::milliseconds limit;
    std::string want;  // part of the error text
  };
  web::Headers forged;
  // The URL for this case is the refused one, so getting the header error shows the headers are
  // checked before any dialing.
  forged.Add("X-Evil", "a\r\nInjected: yes");
  const Case cases[] = {
      {"refused", refused + "/x", {}, 10s, "refused"},
      {"silent peer until the context ends",
       "http://127.0.0.1:" + std::to_string(silent.Port()) + "/x",
       {},
       200ms,
       "context deadline exceeded"},
      {"scheme", "ftp://127.0.0.1/x", {}, 10s, "unsupported protocol scheme \"ftp\""},
      {"no host", "http:///x", {}, 10s, "no Host in request URL"},
      {"not a URL", "::", {}, 10s, "parse"},
      {"header with a line break", refused + "/x", forged, 10s, "invalid header field \"X-Evil\""},
  };
  NetworkTransport transport;
  for (const Case& c : cases) {
    // Each case gets its own deadline; the guard cancels it when the iteration ends.
    auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), c.limit);
    rt::CancelGuard guard(cancel);
    Request req{.ctx = ctx, .url = c.url, .headers = c.headers};
    auto resp = transport.RoundTrip(req);
    ASSERT_FALSE(resp) << c.name;
    EXPECT_NE(resp.error().Message().find(c.want), std::string::npos) << c.name << ": " << resp.error().Message();
  }
}

TEST(NetworkTransport, HttpsSpeaksTlsAndRefusesAPeerThatDoesNot) {
  RecordingServer plain([](web::Ctx& c) { c.String(200, "plain"); });
  NetworkTransport transport;
  // An https URL aimed at a plain HTTP server: the TLS handshake fails and no answer is returned.
  Request req{.url = "https://127.0.0.1:" + std::to_string(plain.Port()) + "/x"};
  auto resp = transport.RoundTrip(req);
  ASSERT_FALSE(resp);
  EXPECT_NE(resp.error().Message().find("TLS handshake"), std::string::npos) << resp.error().Message();
}

TEST(NewHTTPClientService, GivesOneSharedClientOnTheNetwork) {
  RecordingServer server = EchoServer();
  auto service = NewHTTPClientService();
  // GetClient hands out the same client every time.
  ASSERT_EQ(service->GetClient(), service->GetClient());
  auto resp = service->GetClient()->Do({.method = "POST", .url = server.Url() + "/svc", .body = "hi"});
  ASSERT_TRUE(resp);
  EXPECT_EQ(*resp->ReadAll(), "hi");
}

}  // namespace
}  // namespace remote::http_client
