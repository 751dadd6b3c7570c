#pragma once
// Histograms with fixed buckets, and summaries that keep only their count and sum.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tools/prometheus/collector.hpp"
#include "tools/prometheus/exemplar_slot.hpp"
#include "tools/prometheus/series_map.hpp"

namespace prometheus {

// `count` bounds starting at `start`, each the previous one times `factor`, computed by
// repeated multiplication (so 0.1 * 1.5 gives 0.15000000000000002).
std::vector<double> ExponentialBuckets(double start, double factor, std::size_t count);

// Adds `v` to a double kept as its bits.
void AtomicAddDouble(std::atomic<std::uint64_t>& bits, double v) noexcept;

class Histogram {
 public:
  // `bounds` are the finite upper bounds, ascending; they must outlive the histogram.
  explicit Histogram(std::span<const double> bounds);
  void Observe(double v) noexcept { ObserveWithExemplar(v, {}); }
  // An empty `exemplar_labels` records no exemplar.
  void ObserveWithExemplar(double v, std::string_view exemplar_labels) noexcept;
  // The buckets with cumulative counts, +Inf last; the count is that of +Inf.
  void Snapshot(Metric& out) const;

 private:
  std::span<const double> bounds_;
  // Per bucket, not cumulative; one more than the bounds for +Inf.
  std::unique_ptr<std::atomic<std::uint64_t>[]> counts_;
  std::unique_ptr<ExemplarSlot[]> exemplars_;
  std::atomic<std::uint64_t> sum_bits_{0};
};

class HistogramVec final : public Collector {
 public:
  // Throws std::invalid_argument when the bounds are not ascending and finite.
  HistogramVec(Desc desc, std::vector<double> bounds);
  Histogram& WithLabelValues(std::span<const std::string_view> values) { return series_.Get(values, bounds_); }
  Histogram& WithLabelValues(std::initializer_list<std::string_view> values) {
    return WithLabelValues(std::span<const std::string_view>(values.begin(), values.size()));
  }
  std::vector<std::string> Describe() const override { return {desc_.name}; }
  rt::Status Collect(std::vector<Family>& out) const override;

 private:
  const Desc desc_;
  const std::vector<double> bounds_;
  SeriesMap<Histogram> series_;
};

class Summary {
 public:
  void Observe(double v) noexcept;
  std::uint64_t Count() const noexcept { return count_.load(std::memory_order_relaxed); }
  double Sum() const noexcept;

 private:
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> sum_bits_{0};
};

// A summary without quantiles: only _sum and _count.
class SummaryVec final : public Collector {
 public:
  explicit SummaryVec(Desc desc);
  Summary& WithLabelValues(std::span<const std::string_view> values) { return series_.Get(values); }
  Summary& WithLabelValues(std::initializer_list<std::string_view> values) {
    return WithLabelValues(std::span<const std::string_view>(values.begin(), values.size()));
  }
  std::vector<std::string> Describe() const override { return {desc_.name}; }
  rt::Status Collect(std::vector<Family>& out) const override;

 private:
  const Desc desc_;
  SeriesMap<Summary> series_;
};

}  // namespace prometheus
