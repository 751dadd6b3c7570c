#pragma once
// A publisher owns one channel on the shared connection, declares its exchange (and, when asked
// to, a queue bound to it) and publishes to that exchange, retrying failed publishes with backoff
// when asked to. A watcher task reopens the channel and declares again after every reconnection.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/amqp/message.hpp"
#include "tools/rabbitmq/connection.hpp"
#include "tools/rabbitmq/params.hpp"

namespace rabbitmq {

class Publisher;
using PublisherOption = std::function<void(Publisher&)>;

PublisherOption PublisherWithRetries();
PublisherOption PublisherWithLogger(LoggerConfig cfg);
// Also declares `queue` and binds it to the exchange with `binding_key`.
PublisherOption PublisherWithQueue(QueueParams queue, std::string binding_key);
// Injects the trace context of the publishing context into the message headers.
PublisherOption PublisherWithTraceInjection();

class Publisher {
 public:
  static rt::Result<std::shared_ptr<Publisher>> NewPublisher(std::shared_ptr<Connection> conn,
                                                             ExchangeParams exchange,
                                                             const std::vector<PublisherOption>& options = {});
  // Stops the watcher (Close, when it was not called).
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  rt::Status Publish(const rt::Context& ctx, const std::string& key, bool mandatory, bool immediate,
                     amqp::Message message);
  // More than ten publish attempts in a row failed.
  bool Broken() const { return consecutive_errors_.load() > 10; }
  rt::Status Close();

  std::uint32_t ConsecutiveErrors() const { return consecutive_errors_.load(); }

 private:
  friend PublisherOption PublisherWithRetries();
  friend PublisherOption PublisherWithLogger(LoggerConfig cfg);
  friend PublisherOption PublisherWithQueue(QueueParams queue, std::string binding_key);
  friend PublisherOption PublisherWithTraceInjection();
  Publisher(std::shared_ptr<Connection> conn, ExchangeParams exchange);

  rt::Status PrepareChannelAndTransport();
  rt::Status DeclareAndBind(amqp::Channel& ch);
  void Watch();
  std::shared_ptr<amqp::Channel> CurrentChannel() const;
  const logging::CtxLogger& Log() const { return *logger_cfg_.Logger; }

  std::shared_ptr<Connection> conn_;
  mutable std::mutex ch_mu_;
  std::shared_ptr<amqp::Channel> ch_;
  std::atomic<std::uint32_t> consecutive_errors_{0};
  std::atomic<bool> conn_closed_{false};
  ExchangeParams exchange_;
  bool declare_queue_ = false;
  QueueParams queue_;
  std::string binding_key_;
  bool retry_publish_ = false;
  std::chrono::nanoseconds max_timeout_ = std::chrono::seconds(15);
  LoggerConfig logger_cfg_;
  bool with_trace_injection_ = false;
  // Asks the watcher to stop.
  rt::Context stop_ctx_;
  rt::CancelFunc stop_;
  std::once_flag closed_once_;
  std::jthread watcher_;
};

}  // namespace rabbitmq
