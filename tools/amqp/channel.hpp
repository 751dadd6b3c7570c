#pragma once
// A channel on a Connection: a thin handle whose operations run under the connection's lock.
// It does not keep the connection alive; once the connection is gone every operation fails with
// the not-open error.
#include <cstdint>
#include <memory>
#include <string>

#include "tools/amqp/message.hpp"
#include "tools/amqp/table.hpp"
#include "tools/runtime/error.hpp"

namespace amqp {

class Connection;

class Channel : public std::enable_shared_from_this<Channel> {
 public:
  Channel(std::weak_ptr<Connection> conn, std::uint16_t id) : conn_(std::move(conn)), id_(id) {}

  std::uint16_t Id() const { return id_; }

  rt::Status ExchangeDeclare(const std::string& name, const std::string& kind, bool durable, bool auto_delete,
                             bool internal, const Table& args = {});
  // Answers the queue's name (the broker's choice for an empty name).
  rt::Result<std::string> QueueDeclare(const std::string& name, bool durable, bool auto_delete, bool exclusive,
                                       const Table& args = {});
  rt::Status QueueBind(const std::string& queue, const std::string& key, const std::string& exchange,
                       const Table& args = {});
  rt::Status Qos(int prefetch_count, int prefetch_size, bool global);
  rt::Result<std::shared_ptr<DeliveryQueue>> Consume(const std::string& queue, const std::string& consumer_tag,
                                                     bool auto_ack, bool exclusive, bool no_local,
                                                     const Table& args = {});
  rt::Status Cancel(const std::string& consumer_tag);
  // Puts the channel in confirm mode: from now on the broker confirms every message published
  // on it, by delivery tags that count the channel's publishes from 1. The confirmations arrive
  // on the answered queue.
  rt::Result<std::shared_ptr<ConfirmQueue>> Confirm();
  // Answers the message's delivery tag on a channel in confirm mode, 0 on another.
  rt::Result<std::uint64_t> Publish(const std::string& exchange, const std::string& key, bool mandatory, bool immediate,
                                    const Message& msg);
  rt::Status Ack(std::uint64_t delivery_tag, bool multiple);
  rt::Status Reject(std::uint64_t delivery_tag, bool requeue);
  rt::Status Close();

 private:
  rt::Result<std::shared_ptr<Connection>> Conn() const;
  std::weak_ptr<Connection> conn_;
  const std::uint16_t id_;
};

}  // namespace amqp
