#pragma once
// Consumer routing: queue groups, each a queue bound to an exchange with topic patterns, and
// the handler chain of every pattern.
#include <memory>
#include <string>
#include <vector>

#include "tools/rabbitmq/delivery_context.hpp"
#include "tools/rabbitmq/params.hpp"
#include "tools/rabbitmq/topic_router.hpp"

namespace rabbitmq {

struct QualityOfService {
  int PrefetchCount = 0;
  int PrefetchSize = 0;
};

struct ConsumerParams {
  std::string ConsumerName;
  bool AutoAck = false;
  amqp::Table ConsumerArgs;
};

class RouterGroup;
using GroupOption = std::function<void(RouterGroup&)>;
// Serves the group's queue with `n` channels and worker tasks instead of one.
GroupOption GroupWithWorkers(int n);

class RouterGroup {
 public:
  RouterGroup(QueueParams queue, ExchangeParams exchange, QualityOfService qos, ConsumerParams consumer);

  // Adds the binding key and stores the chain under it; answers the group for chaining.
  RouterGroup& Route(const std::string& pattern, std::vector<ControllerFunc> handlers);

  const RouterEngine& Engine() const { return *engine_; }
  const ExchangeParams& Exchange() const { return exchange_params_; }
  const QueueParams& Queue() const { return queue_params_; }
  const QualityOfService& Qos() const { return qos_; }
  const ConsumerParams& Consumer() const { return consumer_params_; }
  int Workers() const { return workers_; }
  const std::vector<std::string>& Bindings() const { return bindings_; }

 private:
  friend GroupOption GroupWithWorkers(int n);
  std::unique_ptr<RouterEngine> engine_;
  ExchangeParams exchange_params_;
  QueueParams queue_params_;
  QualityOfService qos_;
  ConsumerParams consumer_params_;
  int workers_ = 1;
  std::vector<std::string> bindings_;
};

class Router {
 public:
  RouterGroup& Group(QueueParams queue, ExchangeParams exchange, QualityOfService qos, ConsumerParams consumer,
                     const std::vector<GroupOption>& options = {});
  // In creation order.
  const std::vector<std::unique_ptr<RouterGroup>>& Groups() const { return groups_; }

 private:
  std::vector<std::unique_ptr<RouterGroup>> groups_;
};

}  // namespace rabbitmq
