#pragma once
// Routing keys to handler chains through a trie of topic patterns: words separated by ".", "*"
// standing for exactly one word and "#" for zero or more.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/rabbitmq/delivery_context.hpp"

namespace rabbitmq {

class RouterEngine {
 public:
  virtual ~RouterEngine() = default;
  // Stores `handlers` under `pattern`, replacing a chain stored earlier under the same pattern.
  virtual void AddBinding(const std::string& pattern, std::vector<ControllerFunc> handlers) = 0;
  // Every chain whose pattern matches, in the order the search reaches them, concatenated.
  virtual std::vector<ControllerFunc> Route(const std::string& routing_key) const = 0;
};

class TopicRouterEngine final : public RouterEngine {
 public:
  void AddBinding(const std::string& pattern, std::vector<ControllerFunc> handlers) override;
  std::vector<ControllerFunc> Route(const std::string& routing_key) const override;

 private:
  struct Node {
    std::string word;
    std::map<std::string, std::unique_ptr<Node>> children;
    std::vector<ControllerFunc> bindings;
  };
  static void Search(const Node& node, const std::vector<std::string>& words, std::size_t from,
                     std::vector<ControllerFunc>& out);
  Node root_;
};

std::unique_ptr<RouterEngine> NewTopicRouterEngine();

}  // namespace rabbitmq
