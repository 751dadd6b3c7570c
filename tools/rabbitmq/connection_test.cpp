// The broker connection against the test broker: reconnection after the broker dropped it,
// the one-shot notices, and the requested close.
#include "tools/rabbitmq/connection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/eventually.hpp"
#include "tests/support/rabbitmq.hpp"
#include "tests/support/services.hpp"
#include "tools/logging/testing/capturing_logger.hpp"

namespace rabbitmq {
namespace {

using namespace std::chrono_literals;

// Dials the first connection itself, so a broker that is down fails the test here and not inside
// NewConnection. The factory captures the URL by value, so every later reconnection dials the same
// broker. On failure it returns nullptr, and the callers' ASSERT_TRUE then stops the test.
std::shared_ptr<Connection> Connect(std::shared_ptr<logging::testing::CapturingLogger> logger) {
  auto first = amqp::Connection::Dial(rt::Context::Background(), testsupport::BrokerUrl());
  if (!first) {
    ADD_FAILURE() << first.error().Message();
    return nullptr;
  }
  const std::string url = testsupport::BrokerUrl();
  LoggerConfig cfg;
  cfg.Logger = std::move(logger);
  return Connection::NewConnection(*first, [url](const rt::Context& ctx) { return amqp::Connection::Dial(ctx, url); },
                                   {ConnectionWithLogger(cfg)});
}

// Pre-fills a Close notice carrying an error. That notice is what comes back when Recv times out
// or finds the queue closed, so a missing notice fails the kind or error check instead of hanging
// the test.
Notice Receive(NoticeQueue& q, rt::Duration limit) {
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), limit);
  rt::CancelGuard guard(cancel);
  Notice n;
  n.kind = Notice::Kind::Close;
  n.err = rt::Error::New("no notice arrived");
  (void)q.Recv(ctx, n);
  return n;
}

TEST(BrokerConnection, AfterTheBrokerDroppedItTheConnectionIsReplacedAndSubscribersHearItOnce) {
  REQUIRE_SERVICES();
  auto logger = std::make_shared<logging::testing::CapturingLogger>();
  auto conn = Connect(logger);
  ASSERT_TRUE(conn);
  auto before = conn->Current();
  auto heard = conn->NotifyReconnect(NewNoticeQueue());
  { testsupport::BrokerOutage outage(2s); }
  // The 60s limit covers the broker coming back plus the backoff wait before each dial.
  Notice n = Receive(*heard, 60s);
  EXPECT_EQ(n.kind, Notice::Kind::Reconnect);
  EXPECT_FALSE(n.err) << n.err.Message();
  // One-shot: the queue is closed now and hears nothing more.
  Notice more;
  // A closed queue answers Closed at once, so waiting on the Background context cannot block here.
  EXPECT_EQ(heard->Recv(rt::Context::Background(), more), rt::ChanStatus::Closed);

  EXPECT_TRUE(conn->IsAlive());
  // A fresh amqp::Connection object must have replaced the first one.
  EXPECT_NE(conn->Current(), before);
  auto ch = conn->Channel();
  ASSERT_TRUE(ch) << ch.error().Message();
  // A declare on a channel of the new connection proves it works. amq.topic is the broker's own
  // durable topic exchange, so declaring it with these same settings succeeds.
  EXPECT_TRUE((*ch)->ExchangeDeclare("amq.topic", "topic", true, false, false));

  // The first dial came after a wait of one second.
  EXPECT_TRUE(logger->Contains("tools rabbitmq Connection watchReconnect NotifyClose failed: Exception (320)"))
      << logger->Dump();
  EXPECT_TRUE(logger->Contains("Retrying in 1s")) << logger->Dump();
  EXPECT_TRUE(logger->Contains("tools rabbitmq Connection attemptReconnect reconnected successfully"))
      << logger->Dump();
  EXPECT_TRUE(logger->Contains("tools rabbitmq Connection broadcastReconnect")) << logger->Dump();
}

TEST(BrokerConnection, ARequestedCloseClosesOnceAndTellsEverySubscriber) {
  REQUIRE_SERVICES();
  auto logger = std::make_shared<logging::testing::CapturingLogger>();
  auto conn = Connect(logger);
  ASSERT_TRUE(conn);
  auto closes = conn->NotifyClose(NewNoticeQueue());
  auto reconnects = conn->NotifyReconnect(NewNoticeQueue());
  conn->Close(rt::Context::Background());
  // The second Close must change nothing; the check on kCloseFailed further down proves that no
  // second close of the AMQP connection ran.
  conn->Close(rt::Context::Background());
  // A requested close is expected to reach reconnect subscribers too, as a Close notice with no
  // error.
  for (auto* q : {closes.get(), reconnects.get()}) {
    Notice n = Receive(*q, 10s);
    EXPECT_EQ(n.kind, Notice::Kind::Close);
    EXPECT_FALSE(n.err) << n.err.Message();
  }
  EXPECT_FALSE(conn->IsAlive());
  EXPECT_TRUE(conn->IsClosed());
  // A second close would have failed and been logged.
  EXPECT_FALSE(logger->Contains("Close Close failed")) << logger->Dump();
  // No channel can be opened on a closed connection.
  EXPECT_FALSE(conn->Channel());
}

TEST(BrokerConnection, ACloseRequestedWhileReconnectingEndsTheReconnectionForGood) {
  REQUIRE_SERVICES();
  auto logger = std::make_shared<logging::testing::CapturingLogger>();
  auto conn = Connect(logger);
  ASSERT_TRUE(conn);
  // Unlike the first test, the outage object lives until the end of this test; Wait below is
  // called while it still exists.
  testsupport::BrokerOutage outage(4s);
  // Reconnecting once it has noticed the broker is gone.
  ASSERT_TRUE(testsupport::Eventually([&] { return !conn->IsAlive(); }, 20s, 50ms));
  // Subscribes after the reconnection began, so this queue hears how that reconnection ends.
  auto heard = conn->NotifyReconnect(NewNoticeQueue());
  conn->Close(rt::Context::Background());
  Notice n = Receive(*heard, 10s);
  EXPECT_EQ(n.kind, Notice::Kind::Reconnect);
  // A reconnection ended by Close reports an error.
  EXPECT_TRUE(n.err);
  outage.Wait();
  // Gives any dial loop still running two seconds after the outage to reconnect; none may.
  std::this_thread::sleep_for(2s);
  // Nothing dialled the broker again.
  EXPECT_TRUE(conn->IsClosed());
  EXPECT_FALSE(logger->Contains("reconnected successfully")) << logger->Dump();
}

}  // namespace
}  // namespace rabbitmq
