#pragma once
// One AMQP 0-9-1 connection on rabbitmq-c. rabbitmq-c is not thread-safe, so every call on the
// connection state happens under one lock; a pump thread owned by the connection reads what the
// broker sends (deliveries, publisher confirmations, heartbeats, closes) between the callers'
// operations, and sends the heartbeats. A socket read that blocks is cut short by shutting the socket down, which Close
// and the dialling context do.
#include <amqp.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/amqp/message.hpp"
#include "tools/amqp/operation_lock.hpp"
#include "tools/amqp/table.hpp"
#include "tools/runtime/channel.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace amqp {

struct DialConfig {
  std::chrono::seconds heartbeat{10};
  // Covers the TCP connect and the whole AMQP handshake.
  std::chrono::milliseconds setup_limit{30000};
};

// Told once when the connection ends: a capacity-1 queue that receives the error of a dropped
// connection and is then closed; a requested close just closes it.
using CloseQueue = rt::Channel<rt::Error>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // PLAIN login with the user and password of `url`; rabbitmq-c announces the locale "en_US".
  // Error texts name host and port, never the password.
  static rt::Result<std::shared_ptr<Connection>> Dial(const rt::Context& ctx, const std::string& url,
                                                      const DialConfig& cfg = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  rt::Result<std::shared_ptr<Channel>> OpenChannel();
  // Subscribes `q`; a connection that has already ended answers at once.
  void NotifyClose(std::shared_ptr<CloseQueue> q);
  // A requested close; the second call fails with the not-open error.
  rt::Status Close();
  bool IsClosed() const { return ended_.load(); }
  std::string LocalAddr() const { return local_addr_; }

 private:
  friend class Channel;
  Connection(amqp_connection_state_t state, int fd, std::string local_addr);
  // Runs until `stop` ends or the connection does.
  void Pump(const rt::Context& stop);
  void DrainLocked();
  void HandleMethodLocked(const amqp_frame_t& frame);
  // The connection ends under the lock: subscribers hear `err` (none for a requested close).
  void EndLocked(const rt::Error& err);
  void CloseChannelLocked(std::uint16_t ch, const rt::Error& err);
  // Checks an RPC reply and answers what a failed one needs (close-ok, connection end).
  rt::Status CheckReplyLocked(std::uint16_t ch, const amqp_rpc_reply_t& reply);
  rt::Status CheckStatusLocked(int status);
  rt::Status UsableLocked(std::uint16_t ch) const;
  void Wake();

  // Channel operations, all under the lock.
  rt::Status ExchangeDeclare(std::uint16_t ch, const std::string& name, const std::string& kind, bool durable,
                             bool auto_delete, bool internal, const Table& args);
  rt::Result<std::string> QueueDeclare(std::uint16_t ch, const std::string& name, bool durable, bool auto_delete,
                                       bool exclusive, const Table& args);
  rt::Status QueueBind(std::uint16_t ch, const std::string& queue, const std::string& key, const std::string& exchange,
                       const Table& args);
  rt::Status Qos(std::uint16_t ch, int prefetch_count, int prefetch_size, bool global);
  rt::Result<std::shared_ptr<DeliveryQueue>> Consume(std::uint16_t ch, const std::shared_ptr<Channel>& self,
                                                     const std::string& queue, const std::string& tag, bool auto_ack,
                                                     bool exclusive, bool no_local, const Table& args);
  rt::Status Cancel(std::uint16_t ch, const std::string& tag);
  rt::Result<std::shared_ptr<ConfirmQueue>> Confirm(std::uint16_t ch);
  rt::Result<std::uint64_t> Publish(std::uint16_t ch, const std::string& exchange, const std::string& key,
                                    bool mandatory, bool immediate, const Message& msg);
  rt::Status Ack(std::uint16_t ch, std::uint64_t tag, bool multiple);
  rt::Status Reject(std::uint16_t ch, std::uint64_t tag, bool requeue);
  rt::Status CloseChannel(std::uint16_t ch);

  struct Consumer {
    std::weak_ptr<Channel> channel;
    std::shared_ptr<DeliveryQueue> queue;
  };
  // A channel in confirm mode: the tag its next publish gets, and where its confirmations go.
  struct Confirming {
    std::uint64_t next_tag = 1;
    std::shared_ptr<ConfirmQueue> queue;
  };
  void ConfirmLocked(std::uint16_t ch, const Confirmation& c);
  // Frames rabbitmq-c read ahead while it waited for something else are handled by the pump:
  // wakes it when there are some, since the socket it polls will not show them.
  void WakeForReadAheadLocked();

  mutable OperationLock mu_;
  amqp_connection_state_t state_;
  const int fd_;
  const int wake_fd_;
  const std::string local_addr_;
  std::atomic<bool> ended_{false};
  bool requested_close_ = false;
  std::vector<std::shared_ptr<CloseQueue>> close_subs_;
  std::set<std::uint16_t> open_channels_;
  std::map<std::uint16_t, rt::Error> closed_channels_;
  std::map<std::pair<std::uint16_t, std::string>, Consumer> consumers_;
  std::map<std::uint16_t, Confirming> confirming_;
  std::uint16_t next_channel_ = 1;
  rt::CancelFunc stop_pump_;
  std::thread pump_;
};

}  // namespace amqp
