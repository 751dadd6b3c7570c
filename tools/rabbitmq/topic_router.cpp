/*
 * Builds a trie with one node per pattern word and matches routing keys against it depth-first.
 * AddBinding walks or creates one child per word and stores the chain on the last node, replacing
 * any chain already there. Route splits the key the same way, and Search appends each chain
 * reachable with all words used, trying the "#" child first, then "*", then the exact word, which
 * fixes the order of the output.
 */
#include "tools/rabbitmq/topic_router.hpp"

namespace rabbitmq {
namespace {

// "a.b" -> {"a", "b"}; the empty text is one empty word.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    // Without a further dot, dot - start wraps and substr takes the rest, so "a..b" gives an empty
    // middle word.
    words.push_back(text.substr(start, dot - start));
    if (dot == std::string::npos) return words;
    start = dot + 1;
  }
}

}  // namespace

void TopicRouterEngine::AddBinding(const std::string& pattern, std::vector<ControllerFunc> handlers) {
  Node* node = &root_;
  for (const std::string& word : Words(pattern)) {
    auto& child = node->children[word];
    if (!child) {
      child = std::make_unique<Node>();
      child->word = word;
    }
    node = child.get();
  }
  node->bindings = std::move(handlers);
}

std::vector<ControllerFunc> TopicRouterEngine::Route(const std::string& routing_key) const {
  std::vector<ControllerFunc> out;
  Search(root_, Words(routing_key), 0, out);
  return out;
}

void TopicRouterEngine::Search(const Node& node, const std::vector<std::string>& words, std::size_t from,
                               std::vector<ControllerFunc>& out) {
  const auto hash = node.children.find("#");
  if (from == words.size()) {
    if (hash != node.children.end()) Search(*hash->second, words, from, out);
    out.insert(out.end(), node.bindings.begin(), node.bindings.end());
    return;
  }
  if (hash != node.children.end()) {
    // "#" may swallow zero up to all remaining words: with two words left it recurses at from,
    // from + 1 and from + 2.
    for (std::size_t i = from; i <= words.size(); ++i) Search(*hash->second, words, i, out);
  }
  if (auto star = node.children.find("*"); star != node.children.end()) Search(*star->second, words, from + 1, out);
  if (auto exact = node.children.find(words[from]); exact != node.children.end()) {
    Search(*exact->second, words, from + 1, out);
  }
}

std::unique_ptr<RouterEngine> NewTopicRouterEngine() { return std::make_unique<TopicRouterEngine>(); }

}  // namespace rabbitmq
