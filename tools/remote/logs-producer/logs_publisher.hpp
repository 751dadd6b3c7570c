#pragma once
// The log publisher: a publisher on the platform's "logstash" topic exchange, retrying with
// backoff, that never logs itself (its own records would come back to it). It uses publisher
// confirms, so a line the broker has not confirmed is published again after a reconnection: a
// line may arrive twice after a dropped connection, but none goes missing.
#include <memory>

#include "tools/logging/hooks/rabbitmq_hook.hpp"
#include "tools/rabbitmq/publisher.hpp"

namespace logs_producer {

class LogsPublisher final : public logging::LinePublisher {
 public:
  explicit LogsPublisher(std::shared_ptr<rabbitmq::Publisher> publisher) : publisher_(std::move(publisher)) {}

  rt::Status Publish(const rt::Context& ctx, const std::string& key, bool mandatory, bool immediate,
                     amqp::Message message) {
    return publisher_->Publish(ctx, key, mandatory, immediate, std::move(message));
  }
  bool Broken() const { return publisher_->Broken(); }
  rt::Status Close() { return publisher_->Close(); }
  rt::Status Flush(const rt::Context& ctx) override { return publisher_->WaitConfirmed(ctx); }
  std::size_t Unconfirmed() const { return publisher_->Unconfirmed(); }

  // A log line: the body alone, no other message property; not mandatory, not immediate.
  rt::Status PublishLine(const rt::Context& ctx, const std::string& routing_key, const std::string& line) override {
    amqp::Message message;
    message.body = line;
    return Publish(ctx, routing_key, false, false, std::move(message));
  }

 private:
  std::shared_ptr<rabbitmq::Publisher> publisher_;
};

// Lines published and not yet confirmed at a time: enough that waiting for confirmations costs
// no throughput (the broker confirms in batches), few enough to be small next to the shipping
// queue.
inline constexpr std::size_t kConfirmWindow = 512;

rt::Result<std::shared_ptr<LogsPublisher>> NewLogsPublisher(std::shared_ptr<rabbitmq::Connection> conn);

// "logstash.<service>.system"
std::string RoutingKey(const std::string& service_name);

}  // namespace logs_producer
