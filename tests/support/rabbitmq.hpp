#pragma once
// The test broker of scripts/services.sh from a test's side: its address, an outage of it, and
// a queue of the test's own that collects what is published to an exchange.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/rabbitmq/connection.hpp"
#include "tools/rabbitmq/publisher.hpp"
#include "tools/rabbitmq/server.hpp"
#include "tools/runtime/error.hpp"

namespace testsupport {

// amqp://user:password@host:port/ of the test broker.
std::string BrokerUrl();
// The same broker with another password (refused by the broker).
std::string BrokerUrlWithPassword(const std::string& password);

// A reconnecting connection to the test broker that logs nothing.
rt::Result<std::shared_ptr<rabbitmq::Connection>> DialQuietBroker();
// `prefix` made unique to this process and call, for exchanges and queues of one test.
std::string UniqueBrokerName(const std::string& prefix);
rabbitmq::ExchangeParams TopicExchange(const std::string& name);
amqp::Message MessageWithBody(std::string text);

// Makes the broker unreachable for `duration`, in a process of its own that resumes it even
// when the test ends early (scripts/services.sh rabbitmq-outage).
class BrokerOutage {
 public:
  explicit BrokerOutage(std::chrono::seconds duration);
  // Waits for the outage to end.
  ~BrokerOutage();
  BrokerOutage(const BrokerOutage&) = delete;
  BrokerOutage& operator=(const BrokerOutage&) = delete;
  void Wait();
  // Whether the broker listens again.
  bool Done();

 private:
  int pid_ = -1;
};

// A queue bound to `exchange` (a topic exchange declared as the publishers declare it) with
// `binding_key`, collecting every message; it keeps collecting across broker outages, and the
// queue itself outlives a dropped connection (it expires two minutes after its last use).
class CollectingQueue {
 public:
  CollectingQueue(const std::string& exchange, const std::string& binding_key);
  ~CollectingQueue();

  std::vector<amqp::Delivery> Messages() const;
  // Waits until at least `count` messages arrived.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until a message whose body contains `text` arrived.
  bool WaitForBody(const std::string& text, std::chrono::milliseconds timeout) const;
  bool Ok() const { return static_cast<bool>(server_); }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<amqp::Delivery> messages_;
  std::shared_ptr<rabbitmq::Connection> conn_;
  std::shared_ptr<rabbitmq::Server> server_;
  std::jthread serving_;
};

// A queue of the test's own bound to `exchange` (declared as the publishers declare it) that
// nobody reads until Take: what is published to it waits in the broker, which an outage (it
// drops connections, not queues) leaves alone, whereas deliveries on their way to a consumer
// may be lost with its connection. `args` adds queue arguments; the queue expires two minutes
// after its last use.
class HeldQueue {
 public:
  HeldQueue(const std::string& exchange, const std::string& binding_key, amqp::Table args = {});
  bool Ok() const { return ok_; }
  // Consumes messages, acknowledging each, until `count` were taken or `timeout` passed; a
  // message not answered yet when it returns stays in the queue.
  std::vector<std::string> Take(std::size_t count, std::chrono::milliseconds timeout);

 private:
  std::string name_;
  bool ok_ = false;
};

}  // namespace testsupport
