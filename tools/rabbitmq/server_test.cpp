// The consumer server on real deliveries: routing by pattern, acknowledgement and rejection.
#include "tools/rabbitmq/server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/eventually.hpp"
#include "tests/support/rabbitmq.hpp"
#include "tests/support/services.hpp"
#include "tools/rabbitmq/publisher.hpp"

namespace rabbitmq {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// One exchange and queue of the test's own, a server consuming it on its own thread, and a
// publisher to send to it.
class Serving : public ::testing::Test {
 protected:
  // Each test gets a connection that is dialled once and can redial the same URL to reconnect,
  // plus an exchange and queue named after the process id and a serial, so concurrent runs never
  // share them.
  void SetUp() override {
    REQUIRE_SERVICES();
    auto first = amqp::Connection::Dial(rt::Context::Background(), testsupport::BrokerUrl());
    ASSERT_TRUE(first) << first.error().Message();
    const std::string url = testsupport::BrokerUrl();
    conn_ =
        Connection::NewConnection(*first, [url](const rt::Context& ctx) { return amqp::Connection::Dial(ctx, url); },
                                  {ConnectionWithLogger({logging::NoopLogger(), nullptr})});
    // The static serial gives each test in the process a different name.
    static int serial = 0;
    const std::string name = "test-srv-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    exchange_.Name = name;
    exchange_.Kind = "topic";
    queue_.Name = name;
    // The queue is auto-deleted, so the broker removes it once its consumers are gone.
    queue_.AutoDelete = true;
    router_ = std::make_shared<Router>();
  }
  void TearDown() override {
    // Shutdown closes the connection; ListenAndServe then receives the close notice and returns,
    // which lets the serving thread be joined.
    if (server_) {
      EXPECT_TRUE(server_->Shutdown(rt::Context::Background()));
    }
    if (serving_.joinable()) serving_.join();
  }

  RouterGroup& Group() {
    ConsumerParams consumer;
    consumer.ConsumerName = "test-consumer";
    // A fixed consumer name means the server uses it as the tag instead of generating one.
    return router_->Group(queue_, exchange_, {.PrefetchCount = 10, .PrefetchSize = 0}, consumer);
  }

  // Starts serving and publishes `keys` in order once the queue is bound.
  void ServeAndPublish(const std::vector<std::string>& keys) {
    // The server is built only after the routes have been added, because ListenAndServe reads the
    // groups as they stand when it binds.
    server_ =
        std::make_shared<Server>(conn_, router_, std::vector<ServerOption>{ServerWithLogger(logging::NoopLogger())});
    // served_ is written on the serving thread and may be read only after that thread is joined.
    serving_ = std::jthread([this] { served_ = server_->ListenAndServe(rt::Context::Background()); });
    auto publisher = Publisher::NewPublisher(conn_, exchange_);
    ASSERT_TRUE(publisher) << publisher.error().Message();
    // The server binds on its own thread; until then a message would be routed nowhere, so
    // "ready" goes out until one comes back.
    rt::Status sent;
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
          if (Bound()) return true;
          // A "ready" message reaches the "ready" chain only once the queue is bound; that chain
          // calls SetBound, which ends the loop.
          sent = (*publisher)->Publish(rt::Context::Background(), "ready", false, false, {"ready", {}, {}});
          return !sent;  // a refused publish ends the wait, and fails below
        },
        20s, 50ms));
    ASSERT_TRUE(sent) << sent.error().Message();
    // Eventually can also stop on a refused publish, so the bound flag is checked on its own here.
    ASSERT_TRUE(Bound());
    for (const auto& key : keys)
      ASSERT_TRUE((*publisher)->Publish(rt::Context::Background(), key, false, false, {key, {}, {}}));
  }

  void Note(const std::string& what) {
    // Notes are appended under mu_, and each one wakes WaitForNotes.
    std::lock_guard lock(mu_);
    notes_.push_back(what);
    cv_.notify_all();
  }
  bool WaitForNotes(std::size_t n) {
    std::unique_lock lock(mu_);
    // This waits up to 20 s for at least n notes and returns false on timeout.
    return cv_.wait_for(lock, 20s, [&] { return notes_.size() >= n; });
  }
  std::vector<std::string> Notes() {
    std::lock_guard lock(mu_);
    return notes_;
  }
  void SetBound() {
    std::lock_guard lock(mu_);
    bound_ = true;
  }
  bool Bound() {
    std::lock_guard lock(mu_);
    return bound_;
  }

  std::shared_ptr<Connection> conn_;
  ExchangeParams exchange_;
  QueueParams queue_;
  std::shared_ptr<Router> router_;
  std::shared_ptr<Server> server_;
  rt::Status served_;
  std::jthread serving_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> notes_;
  bool bound_ = false;
};

// "a.b" matches both patterns, and both chains run with the star chain first. Two Ack calls on one
// delivery both return true ("11") while acknowledging it once.
TEST_F(Serving, BothMatchingChainsRunTheStarChainFirstAndAckTwiceAcknowledgesOnce) {
  Group()
      .Route("ready", {[this](DeliveryContext& dc) {
               EXPECT_TRUE(dc.Ack());
               SetBound();
             }})
      .Route("a.b", {[this](DeliveryContext& dc) {
               const bool first = dc.Ack();
               const bool second = dc.Ack();
               Note("exact " + dc.Delivery().body + " " + std::to_string(first) + std::to_string(second));
             }})
      .Route("a.*", {[this](DeliveryContext& dc) { Note("star " + dc.Delivery().body); }});
  // Three messages yield five notes: two for each "a.b" and one for "a.c".
  ServeAndPublish({"a.b", "a.c", "a.b"});
  ASSERT_TRUE(WaitForNotes(5)) << ::testing::PrintToString(Notes());
  // A second acknowledgement of the same delivery would have closed the channel, and the
  // messages after the first would not have arrived.
  EXPECT_THAT(Notes(), ElementsAre("star a.b", "exact a.b 11", "star a.c", "star a.b", "exact a.b 11"));
}

// A requeueing Nack returns true, and any later Ack or Nack on that delivery returns false. The
// requeued copy comes back marked redelivered.
TEST_F(Serving, ARejectionStopsTheChainRefusesALaterAckAndARequeuedMessageComesBack) {
  Group()
      .Route("ready", {[this](DeliveryContext& dc) {
               dc.Ack();
               SetBound();
             }})
      .Route("job", {[this](DeliveryContext& dc) {
                       if (!dc.Delivery().redelivered) {
                         // The first copy is rejected with requeue, so the broker delivers it
                         // again.
                         Note(std::string("nack ") + (dc.Nack(true, rt::Error::New("try again")) ? "1" : "0"));
                         Note(std::string("ack after nack ") + (dc.Ack() ? "1" : "0"));
                         Note(std::string("nack again ") + (dc.Nack(true, rt::Error::New("again")) ? "1" : "0"));
                       } else {
                         // On the redelivered copy, Ack succeeds and a later Nack is refused.
                         Note(std::string("redelivered ack ") + (dc.Ack() ? "1" : "0"));
                         Note(std::string("nack after ack ") + (dc.Nack(false, rt::Error::New("late")) ? "1" : "0"));
                       }
                     },
                     [this](DeliveryContext& dc) { Note("second handler " + std::to_string(dc.Acked())); }});
  ServeAndPublish({"job"});
  // Six notes are expected: three from the first delivery and three from the redelivery, the last
  // one from the second handler.
  ASSERT_TRUE(WaitForNotes(6)) << ::testing::PrintToString(Notes());
  EXPECT_THAT(Notes(), ElementsAre("nack 1", "ack after nack 0", "nack again 0", "redelivered ack 1",
                                   "nack after ack 0", "second handler 1"));
}

}  // namespace
}  // namespace rabbitmq
