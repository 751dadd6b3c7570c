#pragma once
// A publisher owns one channel on the shared connection, declares its exchange (and, when asked
// to, a queue bound to it) and publishes to that exchange, retrying failed publishes with backoff
// when asked to. A watcher task reopens the channel and declares again after every reconnection.
//
// With publisher confirms a message counts as delivered only once the broker has confirmed it:
// until then the publisher keeps it, and what a dropped connection left unconfirmed (or the
// broker refused) is published again, ahead of newer messages, once a channel is back. A message
// may so arrive twice, never not at all while the publisher lives. Confirmations are awaited
// asynchronously: publishing goes on while up to a window of messages is unconfirmed, and waits
// for the broker only when the window is full.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
// Publisher confirms with at most `window` (at least 1) messages unconfirmed at a time.
PublisherOption PublisherWithConfirms(std::size_t window);

class Publisher {
 public:
  static rt::Result<std::shared_ptr<Publisher>> NewPublisher(std::shared_ptr<Connection> conn, ExchangeParams exchange,
                                                             const std::vector<PublisherOption>& options = {});
  // Stops the watcher (Close, when it was not called).
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // With confirms, succeeds once the message is published and kept until the broker confirms
  // it; it waits while the window is full.
  rt::Status Publish(const rt::Context& ctx, const std::string& key, bool mandatory, bool immediate,
                     amqp::Message message);
  // With confirms, waits until the broker has confirmed every message published so far (those
  // to publish again included); without, succeeds at once.
  rt::Status WaitConfirmed(const rt::Context& ctx);
  // Messages published and not yet confirmed, and those waiting to be published again.
  std::size_t Unconfirmed();
  // More than ten publish attempts in a row failed.
  bool Broken() const { return consecutive_errors_.load() > 10; }
  rt::Status Close();

  std::uint32_t ConsecutiveErrors() const { return consecutive_errors_.load(); }

 private:
  friend PublisherOption PublisherWithRetries();
  friend PublisherOption PublisherWithLogger(LoggerConfig cfg);
  friend PublisherOption PublisherWithQueue(QueueParams queue, std::string binding_key);
  friend PublisherOption PublisherWithTraceInjection();
  friend PublisherOption PublisherWithConfirms(std::size_t window);
  Publisher(std::shared_ptr<Connection> conn, ExchangeParams exchange);

  // A message as it is kept until the broker confirms it.
  struct Pending {
    std::string key;
    bool mandatory = false;
    bool immediate = false;
    amqp::Message message;
  };

  rt::Status PrepareChannelAndTransport();
  rt::Status DeclareAndBind(amqp::Channel& ch);
  void Watch();
  std::shared_ptr<amqp::Channel> CurrentChannel() const;
  const logging::CtxLogger& Log() const { return *logger_cfg_.Logger; }

  // Confirm mode.
  // Makes `ch` the channel, after the confirmations of the one before have been taken in.
  void InstallConfirmingChannel(std::shared_ptr<amqp::Channel> ch, std::shared_ptr<amqp::ConfirmQueue> confirms);
  rt::Status PublishConfirmed(const rt::Context& ctx, const Pending& pending);
  // Publishes what waits to be published again, oldest first, until one fails.
  rt::Status ResendLocked();
  // Takes in the confirmations of the channel of `generation` until its queue closes; what is
  // then still unconfirmed is published again.
  void ReadConfirms(std::uint64_t generation, std::shared_ptr<amqp::ConfirmQueue> confirms);
  void ApplyLocked(const amqp::Confirmation& c);
  void RequeueUnconfirmedLocked();
  // Waits for a confirmation, a new channel or a close; or for the pause of refused messages.
  void WaitLocked(std::unique_lock<std::mutex>& lock);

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

  // Confirm mode (confirm_window_ > 0). The lock orders publishing on the channel with the
  // bookkeeping of tags; it is never held while waiting for the broker's confirmations to be
  // read, only for the broker's room to publish.
  std::size_t confirm_window_ = 0;
  std::mutex confirm_mu_;
  std::condition_variable confirm_cv_;
  // Of the channel in ch_; confirmations of an earlier channel are ignored.
  std::uint64_t generation_ = 0;
  std::shared_ptr<amqp::ConfirmQueue> confirms_;
  // By delivery tag on the channel in ch_.
  std::map<std::uint64_t, Pending> unconfirmed_;
  // Oldest first.
  std::deque<Pending> resend_;
  // Messages the broker refused are published again only from then on.
  rt::TimePoint resend_after_{};
  // Last: joined before the state above goes.
  std::jthread confirm_reader_;
};

}  // namespace rabbitmq
