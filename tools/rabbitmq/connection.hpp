#pragma once
// The one broker connection of the service, kept alive across broker restarts: a watcher task
// notices a dropped AMQP connection, dials a new one with backoff and tells the owners of
// channels (publishers, the consumer server) whether the connection was replaced or is gone for
// good, so that they open new channels and declare again.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "tools/amqp/channel.hpp"
#include "tools/amqp/connection.hpp"
#include "tools/rabbitmq/params.hpp"
#include "tools/runtime/channel.hpp"
#include "tools/runtime/context.hpp"

namespace rabbitmq {

// One notice to a subscriber: the connection was closed for good, or a reconnection ended
// (with an error when it gave up).
struct Notice {
  enum class Kind { Close, Reconnect };
  Kind kind = Kind::Close;
  rt::Error err;
};
// Subscriptions are one-shot: every broadcast hands its notice to each subscribed queue (which
// has room for it, so nobody misses one) and closes it.
using NoticeQueue = rt::Channel<Notice>;
inline std::shared_ptr<NoticeQueue> NewNoticeQueue() { return std::make_shared<NoticeQueue>(1); }

// Opens a new AMQP connection; the context ends dials still running when the owner goes away.
using ConnectionFactory = std::function<rt::Result<std::shared_ptr<amqp::Connection>>(const rt::Context&)>;

class Connection;
using ConnectionOption = std::function<void(Connection&)>;
ConnectionOption ConnectionWithLogger(LoggerConfig cfg);

class Connection {
 public:
  // Starts the watcher. The logger is DefaultLogger unless an option sets one.
  static std::shared_ptr<Connection> NewConnection(std::shared_ptr<amqp::Connection> conn, ConnectionFactory factory,
                                                   const std::vector<ConnectionOption>& options = {});
  // Stops the watcher and closes the AMQP connection.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::shared_ptr<amqp::Connection> Current() const;
  rt::Result<std::shared_ptr<amqp::Channel>> Channel() const;
  bool IsClosed() const { return Current()->IsClosed(); }
  std::string LocalAddr() const { return Current()->LocalAddr(); }

  std::shared_ptr<NoticeQueue> NotifyClose(std::shared_ptr<NoticeQueue> q);
  std::shared_ptr<NoticeQueue> NotifyReconnect(std::shared_ptr<NoticeQueue> q);
  // True while no reconnection runs (and no close was requested).
  bool IsAlive() const { return !reconnecting_.load(); }
  // A requested close: closes the AMQP connection once; the watcher then tells the subscribers.
  // During a reconnection it ends the reconnection instead, for good.
  void Close(const rt::Context& ctx);

  const LoggerConfig& Logger() const { return logger_cfg_; }

 private:
  friend ConnectionOption ConnectionWithLogger(LoggerConfig cfg);
  Connection(std::shared_ptr<amqp::Connection> conn, ConnectionFactory factory);
  void Watch();
  rt::Status AttemptReconnect();
  void Broadcast(Notice::Kind kind, const rt::Error& err);
  const logging::CtxLogger& Log() const { return *logger_cfg_.Logger; }

  mutable std::mutex conn_mu_;
  std::shared_ptr<amqp::Connection> conn_;
  ConnectionFactory factory_;
  std::atomic<bool> reconnecting_{false};
  std::atomic<bool> close_requested_{false};
  std::shared_mutex mu_;
  std::vector<std::shared_ptr<NoticeQueue>> notify_close_;
  std::vector<std::shared_ptr<NoticeQueue>> notify_reconnect_;
  LoggerConfig logger_cfg_;
  // The watcher's context: never ended while the connection is in use, only by the destructor.
  rt::Context watch_ctx_;
  rt::CancelFunc stop_watch_;
  std::jthread watcher_;
};

}  // namespace rabbitmq
