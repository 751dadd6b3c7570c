#pragma once
// The log publisher: a publisher on the platform's "logstash" topic exchange, retrying with
// backoff, that never logs itself (its own records would come back to it).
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

  // A log line: the body alone, no other message property; not mandatory, not immediate.
  rt::Status PublishLine(const rt::Context& ctx, const std::string& routing_key, const std::string& line) override {
    amqp::Message message;
    message.body = line;
    return Publish(ctx, routing_key, false, false, std::move(message));
  }

 private:
  std::shared_ptr<rabbitmq::Publisher> publisher_;
};

rt::Result<std::shared_ptr<LogsPublisher>> NewLogsPublisher(std::shared_ptr<rabbitmq::Connection> conn);

// "logstash.<service>.system"
std::string RoutingKey(const std::string& service_name);

}  // namespace logs_producer
