/*
 * Carries one delivery through its handler chain and settles it with the broker at most once. Next
 * and the handlers share one position. Ack and Nack check both flags before calling the delivery's
 * acknowledger, set their flag only on success, and log each refusal or failure. BindJSON parses
 * the body with Boost.JSON.
 */
#include "tools/rabbitmq/delivery_context.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "tools/rabbitmq/error_texts.hpp"

namespace rabbitmq {

DeliveryContext::DeliveryContext(rt::Context ctx, amqp::Delivery delivery, std::shared_ptr<amqp::Channel> channel,
                                 std::vector<ControllerFunc> handlers, std::shared_ptr<logging::CtxLogger> logger)
    : ctx_(std::move(ctx)),
      delivery_(std::move(delivery)),
      channel_(std::move(channel)),
      handlers_(std::move(handlers)),
      logger_(logger ? std::move(logger) : logging::DefaultLogger()) {
  // Extra handlers are dropped silently. index_ is an int8_t, so with 127 handlers the last
  // position is 126, and the final ++index_ reaches 127 without overflow.
  if (handlers_.size() > kMaxHandlers) handlers_.resize(kMaxHandlers);
}

void DeliveryContext::Next() {
  // index_ starts at -1, so the first Next runs handler 0. A handler that calls Next runs the rest
  // itself and leaves index_ at size(). The outer loop then steps past size() and stops, so each
  // handler runs once.
  for (++index_; index_ >= 0 && static_cast<std::size_t>(index_) < handlers_.size(); ++index_) {
    handlers_[static_cast<std::size_t>(index_)](*this);
    // After a rejection the remaining handlers are skipped.
    if (nacked_) return;
  }
}

bool DeliveryContext::Ack() {
  if (nacked_) {
    logger_->WarningfWithCtx(ctx_, error_texts::kAckNacked, delivery_.routing_key.c_str());
    return false;
  }
  // A repeated Ack returns true without calling the broker again.
  if (acked_) return true;
  rt::Status st = delivery_.acknowledger ? delivery_.acknowledger->Ack(delivery_.delivery_tag, false)
                                         : rt::Status(rt::Fail(error_texts::kDeliveryNotInitialized));
  if (!st) {
    logger_->WarningfWithCtx(ctx_, error_texts::kAckFailed, st.error().Message().c_str());
    return false;
  }
  logger_->TracefWithCtx(ctx_, error_texts::kAcknowledged, delivery_.routing_key.c_str());
  acked_ = true;
  return true;
}

bool DeliveryContext::Nack(bool requeue, const rt::Error& reason) {
  if (acked_) {
    logger_->WarningfWithCtx(ctx_, error_texts::kNackAcked, delivery_.routing_key.c_str());
    return false;
  }
  if (nacked_) {
    logger_->WarningfWithCtx(ctx_, error_texts::kNackAlreadyNacked, delivery_.routing_key.c_str());
    return false;
  }
  // A null reason is logged as "<nil>".
  const std::string why = reason ? reason.Message() : "<nil>";
  // Logged as an error before the reject is even attempted, so a successful Nack logs too.
  logger_->ErrorfWithCtx(ctx_, error_texts::kNackFailed, delivery_.routing_key.c_str(), why.c_str());
  rt::Status st = delivery_.acknowledger ? delivery_.acknowledger->Reject(delivery_.delivery_tag, requeue)
                                         : rt::Status(rt::Fail(error_texts::kDeliveryNotInitialized));
  if (!st) {
    logger_->ErrorfWithCtx(ctx_, error_texts::kNackFailed, delivery_.routing_key.c_str(), st.error().Message().c_str());
    return false;
  }
  // Only a successful reject sets the flag, so a failed Nack may be tried again.
  nacked_ = true;
  return true;
}

rt::Status DeliveryContext::BindJSON(boost::json::value& target) const {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(delivery_.body, ec);
  // On a parse error, target is left untouched.
  if (ec) return rt::Fail(rt::Error::Wrap(rt::Error::New(ec.message()), error_texts::kBindJsonFailed));
  target = std::move(v);
  return {};
}

}  // namespace rabbitmq
