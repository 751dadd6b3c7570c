/*
 * Builds the routing tables that the consumer server reads. Each RouterGroup keeps a topic engine
 * that matches routing keys to handler chains, plus the plain list of patterns that the server
 * binds its queue with. Router owns the groups in creation order.
 */
#include "tools/rabbitmq/router.hpp"

namespace rabbitmq {

GroupOption GroupWithWorkers(int n) {
  // A count of zero or below is clamped to one worker, so a group always gets at least one
  // channel; for example 0 and -3 both give 1.
  return [n](RouterGroup& g) { g.workers_ = n > 0 ? n : 1; };
}

RouterGroup::RouterGroup(QueueParams queue, ExchangeParams exchange, QualityOfService qos, ConsumerParams consumer)
    : engine_(NewTopicRouterEngine()),
      exchange_params_(std::move(exchange)),
      queue_params_(std::move(queue)),
      qos_(qos),
      consumer_params_(std::move(consumer)) {}

RouterGroup& RouterGroup::Route(const std::string& pattern, std::vector<ControllerFunc> handlers) {
  // The pattern goes into two places: into bindings_, for the server's QueueBind calls, and into
  // the engine, for matching deliveries. Duplicates are not filtered from either.
  bindings_.push_back(pattern);
  engine_->AddBinding(pattern, std::move(handlers));
  return *this;
}

RouterGroup& Router::Group(QueueParams queue, ExchangeParams exchange, QualityOfService qos, ConsumerParams consumer,
                           const std::vector<GroupOption>& options) {
  // Groups are held by unique_ptr, so the returned reference and the group pointers the server
  // keys its map by stay valid as groups_ grows.
  auto group = std::make_unique<RouterGroup>(std::move(queue), std::move(exchange), qos, std::move(consumer));
  for (const auto& option : options) option(*group);
  groups_.push_back(std::move(group));
  return *groups_.back();
}

}  // namespace rabbitmq
