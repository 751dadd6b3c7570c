/*
 * Tests DialStream and plain TCP streams against a listener that accepts but never sends. Every
 * read must therefore end by cancellation, by a deadline or by io_timeout rather than by data.
 * Dial errors are checked for text that names the refusal or the host.
 */
#include "tools/net/stream.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "tests/support/silent_listener.hpp"
#include "tools/net/wait.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;

// A loopback address with a 2s dial limit, so a dial that fails cannot hang a test.
StreamOptions Loopback(std::uint16_t port) {
  StreamOptions o;
  o.host = "127.0.0.1";
  o.port = port;
  o.dial_timeout = 2s;
  return o;
}

TEST(NetStream, ReadReturnsPromptlyWhenTheContextIsCancelled) {
  testsupport::SilentListener server;
  auto stream = DialStream(rt::Context::Background(), Loopback(server.Port()));
  ASSERT_TRUE(stream) << stream.error().Message();
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  // Cancels 50ms into the blocked read, and the read must end well within 1s.
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(50ms);
    c();
  });
  char buf[16];
  const auto start = rt::Clock::now();
  auto got = (*stream)->ReadSome(ctx, buf, sizeof buf);
  const auto waited = rt::Clock::now() - start;
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(rt::Canceled())) << got.error().Message();
  EXPECT_LT(waited, 1s);
}

TEST(NetStream, ReadObeysDeadlineAndOwnTimeout) {
  testsupport::SilentListener server;
  auto stream = DialStream(rt::Context::Background(), Loopback(server.Port()));
  ASSERT_TRUE(stream);
  // The first stream has no io_timeout, so the context's 50ms deadline ends the read with
  // DeadlineExceeded.
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), 50ms);
  rt::CancelGuard guard(cancel);
  char buf[16];
  auto got = (*stream)->ReadSome(ctx, buf, sizeof buf);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(rt::DeadlineExceeded())) << got.error().Message();

  auto options = Loopback(server.Port());
  // The second stream has no context deadline, only its own 50ms io_timeout, which yields
  // IoTimeout instead.
  options.io_timeout = 50ms;
  auto limited = DialStream(rt::Context::Background(), options);
  ASSERT_TRUE(limited);
  auto timed_out = (*limited)->ReadSome(rt::Context::Background(), buf, sizeof buf);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().Is(::net::IoTimeout())) << timed_out.error().Message();
}

TEST(NetStream, DialingAClosedPortFailsWithAClearError) {
  // Closing the listener frees the port, so dialing it afterwards is refused.
  std::optional<testsupport::SilentListener> server(std::in_place);
  const auto port = server->Port();
  // Destroying the listener closes its socket; with nothing listening on the port, the connect is
  // refused.
  server.reset();
  auto stream = DialStream(rt::Context::Background(), Loopback(port));
  ASSERT_FALSE(stream);
  EXPECT_NE(stream.error().Message().find("refused"), std::string::npos) << stream.error().Message();
  EXPECT_NE(stream.error().Message().find("127.0.0.1:" + std::to_string(port)), std::string::npos);
}

TEST(NetStream, UnknownHostFailsWithAClearError) {
  auto options = Loopback(1);
  // Names under .invalid never resolve, so the lookup fails, and the message must carry the host
  // name.
  options.host = "no-such-host.invalid";
  auto stream = DialStream(rt::Context::Background(), options);
  ASSERT_FALSE(stream);
  EXPECT_NE(stream.error().Message().find("no-such-host.invalid"), std::string::npos) << stream.error().Message();
}

}  // namespace
}  // namespace net
