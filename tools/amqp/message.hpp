#pragma once
// What is published and what is delivered.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "tools/amqp/table.hpp"
#include "tools/runtime/channel.hpp"

namespace amqp {

class Channel;

// A message to publish. Properties left empty are not sent at all.
struct Message {
  std::string body;
  std::string content_type;
  std::optional<Table> headers;
};

struct Delivery {
  std::string consumer_tag;
  std::string exchange;
  std::string routing_key;
  std::uint64_t delivery_tag = 0;
  bool redelivered = false;
  std::string body;
  std::string content_type;
  Table headers;
  // The channel that acknowledges or rejects it; empty for a delivery not made by a channel.
  std::shared_ptr<Channel> acknowledger;
};

// The broker's answer to messages published on a channel in confirm mode: every message up to
// and including `delivery_tag` when `multiple`, else that one message. An ack means the broker
// has taken responsibility for it; a nack that it could not (it was not routed anywhere safe).
struct Confirmation {
  std::uint64_t delivery_tag = 0;
  bool multiple = false;
  bool ack = true;
};

// The confirmations of one channel, in the order the broker sent them. Unbounded: the pump that
// fills it never waits. Closed when the channel or its connection ends; what the broker had not
// confirmed by then it never will.
using ConfirmQueue = rt::Channel<Confirmation>;

// The deliveries of one consumer. The broker's prefetch limit bounds it; it is closed when the
// consumer is cancelled or its channel or connection goes away.
using DeliveryQueue = rt::Channel<Delivery>;
inline std::shared_ptr<DeliveryQueue> NewDeliveryQueue() {
  return std::make_shared<DeliveryQueue>(std::numeric_limits<std::size_t>::max());
}

}  // namespace amqp
