// Publishers against the test broker: declaration, publishing with and without retries across a
// broker outage, the error counter, and trace injection.
#include "tools/rabbitmq/publisher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/eventually.hpp"
#include "tests/support/rabbitmq.hpp"
#include "tests/support/services.hpp"
#include "tools/rabbitmq/headers_carrier.hpp"
#include "tools/remote/logs-producer/logs_publisher.hpp"
#include "tools/telemetry/span.hpp"

namespace rabbitmq {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// On a failed dial this records a non-fatal failure and returns null, so the caller's
// ASSERT_TRUE(conn) ends the test.
std::shared_ptr<Connection> Connect() {
  auto conn = testsupport::DialQuietBroker();
  if (!conn) ADD_FAILURE() << conn.error().Message();
  return conn ? *conn : nullptr;
}

// Without retries, closing the AMQP connection under the publisher makes the very next publish
// fail with the broker's channel error, and the counter counts exactly that one failure.
TEST(Publisher, WithoutRetriesTheFirstFailureOnADeadChannelIsReturnedAtOnce) {
  REQUIRE_SERVICES();
  auto conn = Connect();
  ASSERT_TRUE(conn);
  auto publisher = Publisher::NewPublisher(conn, testsupport::TopicExchange(testsupport::UniqueBrokerName("test-pub")));
  ASSERT_TRUE(publisher) << publisher.error().Message();
  // A first successful publish shows that the channel worked before it was killed.
  ASSERT_TRUE((*publisher)->Publish(rt::Context::Background(), "k", false, false, testsupport::MessageWithBody("x")));
  // The AMQP connection under the publisher goes away: its channel is dead.
  ASSERT_TRUE(conn->Current()->Close());
  auto st = (*publisher)->Publish(rt::Context::Background(), "k", false, false, testsupport::MessageWithBody("y"));
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(),
              StartsWith("tools rabbitmq Publisher Publish retryPublish failed: Exception (504)"));
  // One failure after one success gives a count of 1.
  EXPECT_EQ((*publisher)->ConsecutiveErrors(), 1u);
}

// Declaring an existing exchange name with a different kind is refused with 406, and the error
// arrives wrapped through NewPublisher, prepareChannelAndTransport and declareAndBind in that
// order.
TEST(Publisher, ADeclarationTheBrokerRefusesFailsTheCreation) {
  REQUIRE_SERVICES();
  auto conn = Connect();
  ASSERT_TRUE(conn);
  const std::string name = testsupport::UniqueBrokerName("test-pub-kind");
  ExchangeParams direct = testsupport::TopicExchange(name);
  // The first publisher declares the name as direct; the second asks for topic, which the broker
  // refuses.
  direct.Kind = "direct";
  auto first = Publisher::NewPublisher(conn, direct);
  ASSERT_TRUE(first) << first.error().Message();
  auto second = Publisher::NewPublisher(conn, testsupport::TopicExchange(name));
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error().Message(),
              StartsWith("tools rabbitmq NewPublisher prepareChannelAndTransport failed: tools rabbitmq Publisher "
                         "prepareChannelAndTransport declareAndBind failed: tools rabbitmq Publisher declareAndBind "
                         "ExchangeDeclare failed: Exception (406) Reason: \"PRECONDITION_FAILED"));
}

TEST(Publisher, AcrossABrokerOutageRetriesDeliverLateAndElevenFailuresMakeAPublisherBroken) {
  REQUIRE_SERVICES();
  auto conn = Connect();
  ASSERT_TRUE(conn);
  const std::string exchange = testsupport::UniqueBrokerName("test-pub-outage");
  // The queue is bound with "#", which matches every routing key, so all deliveries reach it.
  testsupport::CollectingQueue queue(exchange, "#");
  ASSERT_TRUE(queue.Ok());
  auto retrying = Publisher::NewPublisher(conn, testsupport::TopicExchange(exchange), {PublisherWithRetries()});
  auto single = Publisher::NewPublisher(conn, testsupport::TopicExchange(exchange));
  ASSERT_TRUE(retrying && single);

  // The thread is declared outside the outage block so that it can outlive it; it is joined only
  // after the outage object is gone.
  std::jthread late;
  {
    // Everything in this block runs while the outage object lives, starting once the broker has
    // dropped the connection.
    testsupport::BrokerOutage outage(6s);
    // Wait until the broker dropped the connection, then fail eleven times in a row.
    ASSERT_TRUE(testsupport::Eventually([&] { return conn->Current()->IsClosed(); }, 10s, 50ms));
    // Eleven failures are needed, because Broken requires more than ten: after ten the count is 10
    // and still not broken, after eleven it is 11.
    for (int i = 0; i < 11; ++i)
      EXPECT_FALSE(
          (*single)->Publish(rt::Context::Background(), "k", false, false, testsupport::MessageWithBody("lost")));
    EXPECT_TRUE((*single)->Broken());
    // Logged with a context that does not end: waits in the retries and is delivered late.
    late = std::jthread([&] {
      EXPECT_TRUE(
          (*retrying)->Publish(rt::Context::Background(), "late", false, false, testsupport::MessageWithBody("late")));
    });
  }
  late.join();
  // The generous wait allows for the reconnection plus the retry backoff before the late message
  // lands.
  ASSERT_TRUE(queue.WaitForBody("late", 60s));
  // The watcher reopened the channel of the other publisher too: one success resets the count.
  rt::Status ok;
  // The non-retrying publisher is tried again and again until its watcher has reopened a channel.
  ASSERT_TRUE(testsupport::Eventually(
      [&] {
        ok = (*single)->Publish(rt::Context::Background(), "k", false, false, testsupport::MessageWithBody("again"));
        return static_cast<bool>(ok);
      },
      10s, 100ms))
      << ok.error().Message();
  // A single success brings the counter back below eleven, so the publisher is no longer broken.
  EXPECT_FALSE((*single)->Broken());
  ASSERT_TRUE(queue.WaitForBody("again", 10s));
  // None of the eleven failed "lost" publishes ever arrived: without retries a failed message is
  // dropped.
  for (const auto& m : queue.Messages()) EXPECT_NE(m.body, "lost");
}

TEST(Publisher, WithTraceInjectionTheHeadersCarryTheSpanOfThePublishingContext) {
  REQUIRE_SERVICES();
  auto conn = Connect();
  ASSERT_TRUE(conn);
  const std::string exchange = testsupport::UniqueBrokerName("test-pub-trace");
  testsupport::CollectingQueue queue(exchange, "#");
  auto publisher = Publisher::NewPublisher(conn, testsupport::TopicExchange(exchange), {PublisherWithTraceInjection()});
  ASSERT_TRUE(publisher);
  // The returned context carries the span, so Publish can inject it into the headers.
  auto [ctx, span] = telemetry::StartSpan(rt::Context::Background(), "publish");
  ASSERT_TRUE((*publisher)->Publish(ctx, "k", false, false, testsupport::MessageWithBody("traced")));
  ASSERT_TRUE(queue.WaitForCount(1, 10s));
  amqp::Table headers = queue.Messages()[0].headers;
  // The carrier reads the trace headers back out of the delivered message's table.
  HeadersCarrier carrier(headers);
  // The traceparent header must contain the trace id of the span that was active when publishing.
  EXPECT_THAT(carrier.Get("traceparent"), HasSubstr(span->Context().TraceIdHex()));
  span->End();
}

TEST(LogsPublisher, ShipsALineAsTheBodyAloneToTheLogstashExchange) {
  REQUIRE_SERVICES();
  auto conn = Connect();
  ASSERT_TRUE(conn);
  // The logstash exchange is shared, so this queue may also collect lines from other sources.
  testsupport::CollectingQueue queue("logstash", "logstash.#");
  auto logs = logs_producer::NewLogsPublisher(conn);
  ASSERT_TRUE(logs) << logs.error().Message();
  const std::string line =
      "time=\"2026-01-01 00:00:00\" logLevel=info message=" + testsupport::UniqueBrokerName("shipped") + "\n";
  // The key built from "database-clickhouse" is expected to route as
  // logstash.database-clickhouse.system, as checked below.
  ASSERT_TRUE((*logs)->PublishLine(rt::Context::Background(), logs_producer::RoutingKey("database-clickhouse"), line));
  ASSERT_TRUE(queue.WaitForBody(line, 10s));
  for (const auto& m : queue.Messages()) {
    // Deliveries from other sources on the shared exchange are skipped.
    if (m.body != line) continue;
    EXPECT_EQ(m.routing_key, "logstash.database-clickhouse.system");
    EXPECT_EQ(m.exchange, "logstash");
    // The line travels as the bare body, with no content type and no headers attached.
    EXPECT_TRUE(m.content_type.empty());
    EXPECT_TRUE(m.headers.empty());
  }
}

}  // namespace
}  // namespace rabbitmq
