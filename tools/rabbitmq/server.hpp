#pragma once
// The consumer server: declares every group's exchange, queue and bindings on the shared
// connection, consumes with one channel and worker task per group worker, routes each delivery
// through the group's patterns, and binds again after every reconnection.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/rabbitmq/connection.hpp"
#include "tools/rabbitmq/router.hpp"

namespace rabbitmq {

class Server;
using ServerOption = std::function<void(Server&)>;
ServerOption ServerWithLogger(std::shared_ptr<logging::CtxLogger> logger);

class Server {
 public:
  Server(std::shared_ptr<Connection> conn, std::shared_ptr<Router> router,
         const std::vector<ServerOption>& options = {});
  // Joins the workers still running.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until the connection is closed for good (or `ctx` ends); survives reconnections.
  rt::Status ListenAndServe(const rt::Context& ctx);
  // Stops consuming, waits for the workers (up to the end of `ctx`) and closes the connection.
  rt::Status Shutdown(const rt::Context& ctx);

  std::shared_ptr<Connection> Conn() const { return conn_; }

 private:
  friend ServerOption ServerWithLogger(std::shared_ptr<logging::CtxLogger> logger);
  struct BoundChannel {
    std::shared_ptr<amqp::Channel> channel;
    std::string queue;         // the declared queue's name
    std::string consumer_tag;  // the broker's tag once consuming
  };
  rt::Status BindGroup(const RouterGroup& group);
  void StartWorker(const rt::Context& ctx, const RouterGroup& group, std::shared_ptr<amqp::Channel> channel,
                   std::shared_ptr<amqp::DeliveryQueue> deliveries);
  void Work(const rt::Context& ctx, const RouterGroup& group, const std::shared_ptr<amqp::Channel>& channel,
            amqp::DeliveryQueue& deliveries);

  std::shared_ptr<Connection> conn_;
  std::shared_ptr<Router> router_;
  std::shared_ptr<logging::CtxLogger> logger_;

  std::mutex mu_;
  std::condition_variable workers_done_;
  std::map<const RouterGroup*, std::vector<BoundChannel>> router_group_channels_;
  int running_workers_ = 0;
  std::uint64_t consumer_serial_ = 0;
  std::vector<std::jthread> workers_;
};

}  // namespace rabbitmq
