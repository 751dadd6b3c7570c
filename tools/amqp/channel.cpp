/*
 * Each Channel operation first locks its weak Connection pointer and fails with the not-open error
 * if the connection is gone; otherwise it forwards to the Connection method of the same name
 * together with its channel id. That method does the locking, checks the channel's state and talks
 * to the broker, so a Channel holds no state beyond the pointer and the id.
 */
#include "tools/amqp/channel.hpp"

#include "tools/amqp/connection.hpp"
#include "tools/amqp/error_texts.hpp"

namespace amqp {

// The shared_ptr returned keeps the connection alive only for the length of one call.
rt::Result<std::shared_ptr<Connection>> Channel::Conn() const {
  auto conn = conn_.lock();
  if (!conn) return rt::Fail(error_texts::kNotOpen);
  return conn;
}

rt::Status Channel::ExchangeDeclare(const std::string& name, const std::string& kind, bool durable, bool auto_delete,
                                    bool internal, const Table& args) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  return (*conn)->ExchangeDeclare(id_, name, kind, durable, auto_delete, internal, args);
}

rt::Result<std::string> Channel::QueueDeclare(const std::string& name, bool durable, bool auto_delete, bool exclusive,
                                              const Table& args) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  return (*conn)->QueueDeclare(id_, name, durable, auto_delete, exclusive, args);
}

rt::Status Channel::QueueBind(const std::string& queue, const std::string& key, const std::string& exchange,
                              const Table& args) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  return (*conn)->QueueBind(id_, queue, key, exchange, args);
}

rt::Status Channel::Qos(int prefetch_count, int prefetch_size, bool global) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  return (*conn)->Qos(id_, prefetch_count, prefetch_size, global);
}

rt::Result<std::shared_ptr<DeliveryQueue>> Channel::Consume(const std::string& queue, const std::string& consumer_tag,
                                                            bool auto_ack, bool exclusive, bool no_local,
                                                            const Table& args) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  // shared_from_this() needs the Channel to be owned by a shared_ptr already, as OpenChannel's
  // make_shared ensures; the connection keeps only a weak reference and locks it per delivery to
  // set the delivery's acknowledger.
  return (*conn)->Consume(id_, shared_from_this(), queue, consumer_tag, auto_ack, exclusive, no_local, args);
}

rt::Status Channel::Cancel(const std::string& consumer_tag) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  return (*conn)->Cancel(id_, consumer_tag);
}

rt::Result<std::shared_ptr<ConfirmQueue>> Channel::Confirm() {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  // Repeated calls answer the same ConfirmQueue, since Connection::Confirm reuses an existing
  // entry for the channel.
  return (*conn)->Confirm(id_);
}

rt::Result<std::uint64_t> Channel::Publish(const std::string& exchange, const std::string& key, bool mandatory,
                                           bool immediate, const Message& msg) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  // The tag comes from the connection's per-channel counter and is advanced only after the publish
  // was written, so a failed publish uses up no tag.
  return (*conn)->Publish(id_, exchange, key, mandatory, immediate, msg);
}

rt::Status Channel::Ack(std::uint64_t delivery_tag, bool multiple) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  return (*conn)->Ack(id_, delivery_tag, multiple);
}

rt::Status Channel::Reject(std::uint64_t delivery_tag, bool requeue) {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  return (*conn)->Reject(id_, delivery_tag, requeue);
}

rt::Status Channel::Close() {
  auto conn = Conn();
  if (!conn) return rt::Fail(conn.error());
  // Forwards to CloseChannel, which marks the id closed locally whatever the broker replies.
  return (*conn)->CloseChannel(id_);
}

}  // namespace amqp
