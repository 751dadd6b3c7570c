#pragma once
// The series of one family, found by their label values without taking a lock: a fixed table
// of chains whose nodes never change or move once published. Only creating a series takes
// the mutex, so requests that record into existing series never wait for each other.
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prometheus {

template <class Series>
class SeriesMap {
 public:
  explicit SeriesMap(std::size_t label_count) : label_count_(label_count) {}
  ~SeriesMap() {
    for (auto& head : heads_) {
      Node* n = head.load(std::memory_order_relaxed);
      while (n != nullptr) delete std::exchange(n, n->next);
    }
  }
  SeriesMap(const SeriesMap&) = delete;
  SeriesMap& operator=(const SeriesMap&) = delete;

  // The series of these label values, created from `args` when it does not exist yet.
  // Throws std::invalid_argument when the number of values is wrong (a programming error).
  template <class... Args>
  Series& Get(std::span<const std::string_view> values, Args&&... args) {
    if (values.size() != label_count_) {
      throw std::invalid_argument("prometheus: " + std::to_string(values.size()) + " label values for " +
                                  std::to_string(label_count_) + " labels");
    }
    const std::size_t hash = Hash(values);
    auto& head = heads_[hash % kChains];
    if (Node* n = Find(head.load(std::memory_order_acquire), hash, values)) return n->series;
    std::lock_guard lock(create_mu_);
    if (Node* n = Find(head.load(std::memory_order_acquire), hash, values)) return n->series;
    auto* node = new Node(std::vector<std::string>(values.begin(), values.end()), hash,
                          head.load(std::memory_order_relaxed), std::forward<Args>(args)...);
    head.store(node, std::memory_order_release);
    return node->series;
  }

  // Calls fn(label values, series) for every series; safe while others record and create.
  template <class F>
  void ForEach(F&& fn) const {
    for (const auto& head : heads_) {
      for (const Node* n = head.load(std::memory_order_acquire); n != nullptr; n = n->next) fn(n->values, n->series);
    }
  }

 private:
  static constexpr std::size_t kChains = 256;

  struct Node {
    template <class... Args>
    Node(std::vector<std::string> v, std::size_t h, Node* nx, Args&&... args)
        : values(std::move(v)), hash(h), next(nx), series(std::forward<Args>(args)...) {}
    const std::vector<std::string> values;
    const std::size_t hash;
    Node* const next;
    Series series;
  };

  static std::size_t Hash(std::span<const std::string_view> values) {
    std::size_t h = 0;
    for (auto v : values) h = h * 1000003u ^ std::hash<std::string_view>{}(v);
    return h;
  }

  static Node* Find(Node* n, std::size_t hash, std::span<const std::string_view> values) {
    for (; n != nullptr; n = n->next) {
      if (n->hash != hash) continue;
      bool same = true;
      for (std::size_t i = 0; i < values.size() && same; ++i) same = n->values[i] == values[i];
      if (same) return n;
    }
    return nullptr;
  }

  const std::size_t label_count_;
  std::array<std::atomic<Node*>, kChains> heads_{};
  std::mutex create_mu_;
};

}  // namespace prometheus
