#pragma once
// Counters: one monotonically growing value per label set, with the exemplar of the latest
// increment that brought one.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "tools/prometheus/collector.hpp"
#include "tools/prometheus/exemplar_slot.hpp"
#include "tools/prometheus/series_map.hpp"

namespace prometheus {

class Counter {
 public:
  void Inc() noexcept { whole_.fetch_add(1, std::memory_order_relaxed); }
  // Negative amounts are ignored: a counter never goes down.
  void Add(double amount) noexcept;
  // `exemplar_labels` as RenderExemplarLabels gives them.
  void AddWithExemplar(double amount, std::string_view exemplar_labels) noexcept;
  double Value() const noexcept;
  std::optional<Exemplar> LatestExemplar() const { return exemplar_.Load(); }

 private:
  // Whole increments are the common case and cheapest as an integer add; the rest of the
  // amount goes to a double updated by compare-and-swap.
  std::atomic<std::uint64_t> whole_{0};
  std::atomic<std::uint64_t> fraction_bits_{0};
  ExemplarSlot exemplar_;
};

class CounterVec final : public Collector {
 public:
  explicit CounterVec(Desc desc);
  Counter& WithLabelValues(std::span<const std::string_view> values) { return series_.Get(values); }
  Counter& WithLabelValues(std::initializer_list<std::string_view> values) {
    return WithLabelValues(std::span<const std::string_view>(values.begin(), values.size()));
  }
  std::vector<std::string> Describe() const override { return {desc_.name}; }
  rt::Status Collect(std::vector<Family>& out) const override;

 private:
  const Desc desc_;
  SeriesMap<Counter> series_;
};

}  // namespace prometheus
