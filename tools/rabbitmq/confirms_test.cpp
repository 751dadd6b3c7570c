// Publisher confirms against the test broker: delivery tags and confirmations of a channel,
// a publisher that keeps messages until they are confirmed and publishes again what the broker
// refused, and log shipping that loses no line across broker outages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/support/rabbitmq.hpp"
#include "tests/support/services.hpp"
#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/hooks/rabbitmq_hook.hpp"
#include "tools/rabbitmq/publisher.hpp"
#include "tools/remote/logs-producer/logs_publisher.hpp"

namespace rabbitmq {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<Connection> ConnectOrFail() {
  auto conn = testsupport::DialQuietBroker();
  if (!conn) ADD_FAILURE() << conn.error().Message();
  return conn ? *conn : nullptr;
}

PublisherOption Quiet() {
  LoggerConfig quiet;
  quiet.Logger = logging::NoopLogger();
  return PublisherWithLogger(quiet);
}

rt::Context Within(rt::Duration limit, rt::CancelFunc& cancel) {
  auto [ctx, c] = rt::WithTimeout(rt::Context::Background(), limit);
  cancel = c;
  return ctx;
}

TEST(Confirms, AChannelInConfirmModeTagsItsPublishesFromOneAndTheBrokerConfirmsEach) {
  REQUIRE_SERVICES();
  auto conn = amqp::Connection::Dial(rt::Context::Background(), testsupport::BrokerUrl());
  ASSERT_TRUE(conn) << conn.error().Message();
  const std::string exchange = testsupport::UniqueBrokerName("test-confirm-tags");
  struct Case {
    const char* name;
    bool confirm;
    std::vector<std::uint64_t> want_tags;
  };
  const Case cases[] = {{"confirm mode", true, {1, 2, 3, 4, 5}}, {"plain channel", false, {0, 0, 0}}};
  for (const Case& c : cases) {
    auto ch = (*conn)->OpenChannel();
    ASSERT_TRUE(ch) << c.name;
    ASSERT_TRUE((*ch)->ExchangeDeclare(exchange, "topic", false, false, false)) << c.name;
    std::shared_ptr<amqp::ConfirmQueue> confirms;
    if (c.confirm) {
      auto q = (*ch)->Confirm();
      ASSERT_TRUE(q) << q.error().Message();
      confirms = *q;
    }
    std::vector<std::uint64_t> tags;
    for (std::size_t i = 0; i < c.want_tags.size(); ++i) {
      auto tag = (*ch)->Publish(exchange, "k", false, false, testsupport::MessageWithBody("m"));
      ASSERT_TRUE(tag) << c.name << ": " << tag.error().Message();
      tags.push_back(*tag);
    }
    EXPECT_EQ(tags, c.want_tags) << c.name;
    if (!confirms) continue;
    // Every tag is acked, one by one or several at once.
    std::set<std::uint64_t> acked;
    rt::CancelFunc cancel;
    const rt::Context ctx = Within(10s, cancel);
    while (acked.size() < tags.size()) {
      amqp::Confirmation got;
      ASSERT_EQ(confirms->Recv(ctx, got), rt::ChanStatus::Ok) << acked.size();
      EXPECT_TRUE(got.ack);
      for (std::uint64_t t : tags) {
        if (t == got.delivery_tag || (got.multiple && t < got.delivery_tag)) acked.insert(t);
      }
    }
    cancel();
    // The queue ends with the channel.
    ASSERT_TRUE((*ch)->Close());
    amqp::Confirmation none;
    EXPECT_EQ(confirms->Recv(rt::Context::Background(), none), rt::ChanStatus::Closed);
  }
}

TEST(Confirms, APublisherHoldsMessagesUntilConfirmedAndWaitConfirmedReturnsOnceAllAre) {
  REQUIRE_SERVICES();
  auto conn = ConnectOrFail();
  ASSERT_TRUE(conn);
  const std::string exchange = testsupport::UniqueBrokerName("test-confirm-window");
  testsupport::HeldQueue queue(exchange, "#");
  ASSERT_TRUE(queue.Ok());
  // A small window: publishing waits for confirmations many times over.
  auto publisher =
      Publisher::NewPublisher(conn, testsupport::TopicExchange(exchange), {PublisherWithConfirms(4), Quiet()});
  ASSERT_TRUE(publisher) << publisher.error().Message();
  constexpr int kCount = 500;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(
        (*publisher)
            ->Publish(rt::Context::Background(), "k", false, false, testsupport::MessageWithBody(std::to_string(i))));
    EXPECT_LE((*publisher)->Unconfirmed(), 4u);
  }
  rt::CancelFunc cancel;
  ASSERT_TRUE((*publisher)->WaitConfirmed(Within(10s, cancel)));
  cancel();
  EXPECT_EQ((*publisher)->Unconfirmed(), 0u);
  const auto bodies = queue.Take(kCount + 1, 5s);
  ASSERT_EQ(bodies.size(), static_cast<std::size_t>(kCount));  // no outage: each exactly once
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(bodies[i], std::to_string(i));
}

TEST(Confirms, AMessageTheBrokerRefusesIsPublishedAgainUntilItIsTakenIn) {
  REQUIRE_SERVICES();
  auto conn = ConnectOrFail();
  ASSERT_TRUE(conn);
  const std::string exchange = testsupport::UniqueBrokerName("test-confirm-refused");
  // Holds one message and refuses the next ones while it is full: the broker nacks them.
  testsupport::HeldQueue queue(exchange, "#",
                               {{"x-max-length", std::int64_t{1}}, {"x-overflow", std::string("reject-publish")}});
  ASSERT_TRUE(queue.Ok());
  auto publisher =
      Publisher::NewPublisher(conn, testsupport::TopicExchange(exchange), {PublisherWithConfirms(16), Quiet()});
  ASSERT_TRUE(publisher) << publisher.error().Message();
  ASSERT_TRUE(
      (*publisher)->Publish(rt::Context::Background(), "k", false, false, testsupport::MessageWithBody("first")));
  ASSERT_TRUE(
      (*publisher)->Publish(rt::Context::Background(), "k", false, false, testsupport::MessageWithBody("second")));
  // "second" is refused and kept, however often it is tried again while the queue is full.
  {
    rt::CancelFunc cancel;
    auto st = (*publisher)->WaitConfirmed(Within(2500ms, cancel));
    cancel();
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().Message(), ::testing::StartsWith("tools rabbitmq Publisher WaitConfirmed failed: "));
    EXPECT_EQ((*publisher)->Unconfirmed(), 1u);
  }
  EXPECT_EQ(queue.Take(1, 5s), std::vector<std::string>{"first"});
  // Room again: published once more, it is taken in.
  rt::CancelFunc cancel;
  ASSERT_TRUE((*publisher)->WaitConfirmed(Within(10s, cancel)));
  cancel();
  EXPECT_EQ(queue.Take(1, 5s), std::vector<std::string>{"second"});
}

// The shipping path as the service runs it: the broker output with the log publisher, records
// logged at a steady rate while the broker goes away twice.
TEST(Confirms, LogShippingAcrossBrokerOutagesDeliversEveryLineAtLeastOnce) {
  REQUIRE_SERVICES();
  auto conn = ConnectOrFail();
  ASSERT_TRUE(conn);
  testsupport::HeldQueue queue("logstash", "logstash.test-confirms.system");
  ASSERT_TRUE(queue.Ok());
  auto publisher = logs_producer::NewLogsPublisher(conn);
  ASSERT_TRUE(publisher) << publisher.error().Message();
  const std::string run = testsupport::UniqueBrokerName("run");
  int sent = 0;
  logging::RabbitmqHook::Stats stats;
  {
    logging::RabbitmqHook hook(logging::StandardFormatter(), *publisher, logs_producer::RoutingKey("test-confirms"),
                               {.max_bytes = 64u << 20, .flush_grace = 60s});
    auto log_for = [&](rt::Duration d) {
      const auto end = rt::Clock::now() + d;
      while (rt::Clock::now() < end) {
        logging::Record r;
        r.time = std::chrono::system_clock::now();
        r.level = logging::Level::Info;
        r.message = run + " seq-" + std::to_string(sent++);
        ASSERT_TRUE(hook.Fire(r));
        std::this_thread::sleep_for(1ms);
      }
    };
    for (int outage = 0; outage < 2; ++outage) {
      log_for(2s);
      testsupport::BrokerOutage away(3s);
      while (!away.Done()) log_for(100ms);
    }
    log_for(3s);
    stats = hook.GetStats();
  }                              // the destructor waits until the broker has confirmed every line
  EXPECT_EQ(stats.dropped, 0u);  // else a missing line could be a dropped one
  EXPECT_EQ((*publisher)->Unconfirmed(), 0u);

  const auto bodies = queue.Take(std::numeric_limits<std::size_t>::max(), 10s);
  std::map<int, int> seen;
  const std::string marker = run + " seq-";
  for (const auto& body : bodies) {
    const auto at = body.find(marker);
    if (at != std::string::npos) ++seen[std::stoi(body.substr(at + marker.size()))];
  }
  int missing = 0;
  int duplicates = 0;
  for (int i = 0; i < sent; ++i) {
    const auto it = seen.find(i);
    if (it == seen.end()) {
      ++missing;
    } else {
      duplicates += it->second - 1;
    }
  }
  std::printf("log lines sent %d, received %zu, distinct %zu, duplicates %d, missing %d\n", sent, bodies.size(),
              seen.size(), duplicates, missing);
  EXPECT_EQ(missing, 0);
  EXPECT_GT(sent, 4000);
}

}  // namespace
}  // namespace rabbitmq
