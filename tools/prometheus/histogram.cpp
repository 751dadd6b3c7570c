/*
 * Implements fixed-bucket histograms and count-and-sum summaries, along with the vector collectors
 * that keep one of them per label-value tuple in a SeriesMap. Observations update only atomics: a
 * counter per bucket and a sum stored as the bits of a double, added to by a compare-exchange
 * loop. Collect walks every series, pairs the label names with its values and snapshots it into a
 * Metric, so each vector yields exactly one Family. The vector constructors validate the
 * description and reject the label each format reserves ("le" or "quantile") before any series
 * exists.
 */
#include "tools/prometheus/histogram.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "tools/prometheus/series_labels.hpp"

namespace prometheus {

std::vector<double> ExponentialBuckets(double start, double factor, std::size_t count) {
  std::vector<double> out;
  out.reserve(count);
  double bound = start;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(bound);
    bound *= factor;
  }
  return out;
}

// Reads the bits as a double, adds `v` and tries to store the result. On failure, including a
// spurious one of the weak form, `old` is reloaded with the current bits, so the addition is
// redone on the latest sum rather than lost.
void AtomicAddDouble(std::atomic<std::uint64_t>& bits, double v) noexcept {
  std::uint64_t old = bits.load(std::memory_order_relaxed);
  while (!bits.compare_exchange_weak(old, std::bit_cast<std::uint64_t>(std::bit_cast<double>(old) + v),
                                     std::memory_order_relaxed, std::memory_order_relaxed)) {
  }
}

// Both arrays get one slot more than the bounds, for +Inf; the trailing `()` value-initialises
// every counter to zero.
Histogram::Histogram(std::span<const double> bounds)
    : bounds_(bounds),
      counts_(new std::atomic<std::uint64_t>[bounds.size() + 1]()),
      exemplars_(new ExemplarSlot[bounds.size() + 1]) {}

void Histogram::ObserveWithExemplar(double v, std::string_view exemplar_labels) noexcept {
  // The first bucket whose bound the value does not pass; +Inf (and NaN) after the last.
  std::size_t i = 0;
  while (i < bounds_.size() && !(v <= bounds_[i])) ++i;
  // Counts are kept per bucket, so an observation touches one counter; Snapshot does the
  // accumulating. With bounds {0.1, 0.15}, 0.12 lands in index 1 and 0.2 lands in index 2 (+Inf).
  counts_[i].fetch_add(1, std::memory_order_relaxed);
  AtomicAddDouble(sum_bits_, v);
  // The exemplar goes to the slot of the same bucket the value was counted in, stamped with the
  // current time.
  if (!exemplar_labels.empty()) exemplars_[i].Store(exemplar_labels, v, NowSeconds());
}

void Histogram::Snapshot(Metric& out) const {
  std::uint64_t cumulative = 0;
  out.buckets.clear();
  out.buckets.reserve(bounds_.size() + 1);
  // Turns per-bucket counts into running totals, e.g. 1,1,0 into 1,2,2. The last total, for +Inf,
  // becomes the sample count. Each counter and the sum are loaded separately, so a concurrent
  // observation can be reflected in some of them but not others.
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    cumulative += counts_[i].load(std::memory_order_relaxed);
    const double bound = i < bounds_.size() ? bounds_[i] : std::numeric_limits<double>::infinity();
    out.buckets.push_back({.upper_bound = bound, .cumulative_count = cumulative, .exemplar = exemplars_[i].Load()});
  }
  out.sample_count = cumulative;
  out.sample_sum = std::bit_cast<double>(sum_bits_.load(std::memory_order_relaxed));
}

HistogramVec::HistogramVec(Desc desc, std::vector<double> bounds)
    : desc_(std::move(desc)), bounds_(std::move(bounds)), series_(desc_.label_names.size()) {
  CheckDesc(desc_);
  for (const auto& l : desc_.label_names) {
    // "le" is the label the encoders add to each bucket sample, so a user label of that name would
    // collide with it.
    if (l == "le") throw std::invalid_argument("prometheus: histogram " + desc_.name + " cannot have a label \"le\"");
  }
  for (std::size_t i = 0; i < bounds_.size(); ++i) {
    // NaN and ±Inf fail isfinite, and equal neighbours fail the strict comparison; {0.1, 0.1}
    // therefore throws. The +Inf bucket is always added by Histogram itself. `bounds_` stays const
    // because every Histogram spans over it.
    if (!std::isfinite(bounds_[i]) || (i > 0 && !(bounds_[i] > bounds_[i - 1]))) {
      throw std::invalid_argument("prometheus: bucket bounds of " + desc_.name + " must be finite and ascending");
    }
  }
}

// A Family is pushed even when there are no series; Registry::Gather drops such empty families.
rt::Status HistogramVec::Collect(std::vector<Family>& out) const {
  Family f{.name = desc_.name, .help = desc_.help, .type = MetricType::Histogram, .metrics = {}};
  series_.ForEach([&](const std::vector<std::string>& values, const Histogram& h) {
    Metric m;
    m.labels = detail::Pair(desc_.label_names, values);
    h.Snapshot(m);
    f.metrics.push_back(std::move(m));
  });
  out.push_back(std::move(f));
  return {};
}

void Summary::Observe(double v) noexcept {
  count_.fetch_add(1, std::memory_order_relaxed);
  // The count and the sum are updated separately, so a concurrent read can see one change without
  // the other.
  AtomicAddDouble(sum_bits_, v);
}

double Summary::Sum() const noexcept { return std::bit_cast<double>(sum_bits_.load(std::memory_order_relaxed)); }

SummaryVec::SummaryVec(Desc desc) : desc_(std::move(desc)), series_(desc_.label_names.size()) {
  CheckDesc(desc_);
  for (const auto& l : desc_.label_names) {
    // "quantile" is the label summary quantile samples use.
    if (l == "quantile")
      throw std::invalid_argument("prometheus: summary " + desc_.name + " cannot have a label \"quantile\"");
  }
}

rt::Status SummaryVec::Collect(std::vector<Family>& out) const {
  Family f{.name = desc_.name, .help = desc_.help, .type = MetricType::Summary, .metrics = {}};
  series_.ForEach([&](const std::vector<std::string>& values, const Summary& s) {
    Metric m;
    m.labels = detail::Pair(desc_.label_names, values);
    m.sample_count = s.Count();
    m.sample_sum = s.Sum();
    f.metrics.push_back(std::move(m));
  });
  out.push_back(std::move(f));
  return {};
}

}  // namespace prometheus
