#pragma once
// What a consumer handler gets: the delivery, the channel it came on, the rest of the handler
// chain, and acknowledgement that refuses contradictions (an acknowledged message cannot be
// rejected, nor a rejected one acknowledged).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tools/amqp/channel.hpp"
#include "tools/amqp/message.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace boost::json {
class value;
}  // namespace boost::json

namespace rabbitmq {

class DeliveryContext;
using ControllerFunc = std::function<void(DeliveryContext&)>;

class DeliveryContext {
 public:
  // A chain holds at most 127 handlers: the position is a signed 8-bit number.
  static constexpr std::size_t kMaxHandlers = 127;

  DeliveryContext(rt::Context ctx, amqp::Delivery delivery, std::shared_ptr<amqp::Channel> channel,
                  std::vector<ControllerFunc> handlers, std::shared_ptr<logging::CtxLogger> logger);

  // Runs the handlers after the current one until the chain ends or the message is rejected.
  void Next();
  bool Ack();
  bool Nack(bool requeue, const rt::Error& reason);
  // Decodes the body as one JSON value into `target`.
  rt::Status BindJSON(boost::json::value& target) const;

  const rt::Context& Context() const { return ctx_; }
  const amqp::Delivery& Delivery() const { return delivery_; }
  const std::shared_ptr<amqp::Channel>& Channel() const { return channel_; }
  bool Acked() const { return acked_; }
  bool Nacked() const { return nacked_; }

 private:
  rt::Context ctx_;
  amqp::Delivery delivery_;
  std::shared_ptr<amqp::Channel> channel_;
  std::vector<ControllerFunc> handlers_;
  std::int8_t index_ = -1;
  bool acked_ = false;
  bool nacked_ = false;
  std::shared_ptr<logging::CtxLogger> logger_;
};

}  // namespace rabbitmq
