/*
 * Counters keep whole increments as an integer and any other amount in a double, and the two are
 * summed on read. CounterVec turns each label set's counter into one metric of a counter family.
 */
#include "tools/prometheus/counter.hpp"

#include <bit>
#include <cmath>

#include "tools/prometheus/histogram.hpp"
#include "tools/prometheus/series_labels.hpp"

namespace prometheus {

void Counter::Add(double amount) noexcept {
  // The negated test also drops NaN.
  if (!(amount >= 0)) return;
  // Below 9e15 a whole double is exact and converts without loss.
  if (amount == std::floor(amount) && amount < 9.0e15) {
    whole_.fetch_add(static_cast<std::uint64_t>(amount), std::memory_order_relaxed);
    return;
  }
  AtomicAddDouble(fraction_bits_, amount);
}

void Counter::AddWithExemplar(double amount, std::string_view exemplar_labels) noexcept {
  if (!(amount >= 0)) return;
  Add(amount);
  if (!exemplar_labels.empty()) exemplar_.Store(exemplar_labels, amount, NowSeconds());
}

double Counter::Value() const noexcept {
  return static_cast<double>(whole_.load(std::memory_order_relaxed)) +
         std::bit_cast<double>(fraction_bits_.load(std::memory_order_relaxed));
}

// The series map gets the label count, and CheckDesc then throws from the constructor on a bad
// name.
CounterVec::CounterVec(Desc desc) : desc_(std::move(desc)), series_(desc_.label_names.size()) { CheckDesc(desc_); }

rt::Status CounterVec::Collect(std::vector<Family>& out) const {
  Family f{.name = desc_.name, .help = desc_.help, .type = MetricType::Counter, .metrics = {}};
  series_.ForEach([&](const std::vector<std::string>& values, const Counter& c) {
    Metric m;
    m.labels = detail::Pair(desc_.label_names, values);
    m.value = c.Value();
    m.exemplar = c.LatestExemplar();
    f.metrics.push_back(std::move(m));
  });
  out.push_back(std::move(f));
  return {};
}

}  // namespace prometheus
