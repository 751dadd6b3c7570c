#pragma once
// What a scrape sees: metric families with their series, as collected at one moment. Series
// types keep live values; collecting turns them into these plain records, which the
// exposition formats write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prometheus {

struct LabelPair {
  std::string name;
  std::string value;
  friend bool operator==(const LabelPair&, const LabelPair&) = default;
};
using Labels = std::vector<LabelPair>;

enum class MetricType { Counter, Gauge, Histogram, Summary, Untyped };

// The latest observation of a series that carried labels of its own (a trace id): shown only
// by OpenMetrics.
struct Exemplar {
  // The label set as written between the braces, e.g. traceID="4bf92f3577b34da6a3ce929d0e0e4736".
  std::string labels;
  double value = 0;
  // Seconds since the epoch.
  double timestamp = 0;
};

struct Bucket {
  double upper_bound = 0;  // the last bucket of a histogram is +Inf
  std::uint64_t cumulative_count = 0;
  std::optional<Exemplar> exemplar;
};

struct Metric {
  Labels labels;
  double value = 0;                  // counter, gauge, untyped
  std::optional<Exemplar> exemplar;  // counter
  std::uint64_t sample_count = 0;    // histogram, summary
  double sample_sum = 0;             // histogram, summary
  std::vector<Bucket> buckets;       // histogram, +Inf included
};

struct Family {
  std::string name;  // counters keep their "_total"
  std::string help;
  MetricType type = MetricType::Untyped;
  std::vector<Metric> metrics;
};

bool ValidMetricName(std::string_view name);
// Names starting with "__" are reserved for Prometheus itself.
bool ValidLabelName(std::string_view name);

// The label set of an exemplar as OpenMetrics writes it (name="value",...); nullopt when a
// name is invalid or names and values together pass the 128 characters OpenMetrics allows.
std::optional<std::string> RenderExemplarLabels(const Labels& labels);

}  // namespace prometheus
