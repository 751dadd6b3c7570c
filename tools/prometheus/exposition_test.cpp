/*
 * Checks both exposition encoders against exact expected output, so any change to spacing,
 * escaping or number spelling shows up as a mismatch. `Sample` builds four families (a counter
 * with an exemplar, a histogram, a summary and a gauge) that carry the awkward cases: escaped
 * label values and help, infinities, a large sum and an empty help. The same input is encoded once
 * as text and once as OpenMetrics, so the two expected strings can be compared line by line.
 * Further tests cover an empty family list and the one type word the formats spell differently.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tools/prometheus/exposition.hpp"

namespace prometheus {
namespace {

// Used both as the last histogram bound and, negated, as a gauge value, so both formats' spelling
// of "+Inf" and "-Inf" is checked.
const double kInf = std::numeric_limits<double>::infinity();

std::vector<Family> Sample() {
  std::vector<Family> families;
  Family counter{.name = "http_requests_total",
                 .help = "Tracks the number of HTTP requests.",
                 .type = MetricType::Counter,
                 .metrics = {}};
  counter.metrics.push_back(Metric{
      .labels = {{"code", "200"}, {"path", "/a\"b\\c\nd"}},
      .value = 3,
      .exemplar =
          Exemplar{.labels = R"(traceID="4bf92f3577b34da6a3ce929d0e0e4736")", .value = 1, .timestamp = 1700000000.25}});
  families.push_back(counter);
  // The help text has a newline, a backslash and quotes. The text format escapes only the first
  // two in HELP, while OpenMetrics also escapes the quotes, as the two expected outputs show.
  Family histogram{.name = "latency_seconds",
                   .help = "Line one\nback\\slash \"quoted\"",
                   .type = MetricType::Histogram,
                   .metrics = {}};
  // 0.15000000000000002 is what 0.1 * 1.5 gives; the expected `le` shows it with all its digits,
  // not rounded to 0.15. The exemplar here has timestamp 0, so OpenMetrics writes no timestamp
  // after its value 0.12.
  histogram.metrics.push_back(
      Metric{.labels = {{"code", "200"}},
             .sample_count = 2,
             .sample_sum = 0.32,
             .buckets = {{.upper_bound = 0.1, .cumulative_count = 1, .exemplar = {}},
                         {.upper_bound = 0.15000000000000002,
                          .cumulative_count = 2,
                          .exemplar = Exemplar{.labels = R"(traceID="00")", .value = 0.12, .timestamp = 0}},
                         {.upper_bound = kInf, .cumulative_count = 2, .exemplar = {}}}});
  families.push_back(histogram);
  Family summary{.name = "size_bytes", .help = "Sizes.", .type = MetricType::Summary, .metrics = {}};
  // No labels, so its series are written without braces; a sum of 1e21 is expected as "1e+21".
  summary.metrics.push_back(Metric{.sample_count = 4, .sample_sum = 1e21});
  families.push_back(summary);
  // An empty help means neither format writes a HELP line for this family.
  Family gauge{.name = "temperature", .help = "", .type = MetricType::Gauge, .metrics = {}};
  gauge.metrics.push_back(Metric{.labels = {{"where", "x"}}, .value = -kInf});
  families.push_back(gauge);
  return families;
}

// In text form the counter family keeps its "_total" name, no exemplar appears and there is no
// closing line.
TEST(Exposition, TextFormatWritesEverySeriesWithoutExemplars) {
  EXPECT_EQ(EncodeText(Sample()),
            "# HELP http_requests_total Tracks the number of HTTP requests.\n"
            "# TYPE http_requests_total counter\n"
            "http_requests_total{code=\"200\",path=\"/a\\\"b\\\\c\\nd\"} 3\n"
            "# HELP latency_seconds Line one\\nback\\\\slash \"quoted\"\n"
            "# TYPE latency_seconds histogram\n"
            "latency_seconds_bucket{code=\"200\",le=\"0.1\"} 1\n"
            "latency_seconds_bucket{code=\"200\",le=\"0.15000000000000002\"} 2\n"
            "latency_seconds_bucket{code=\"200\",le=\"+Inf\"} 2\n"
            "latency_seconds_sum{code=\"200\"} 0.32\n"
            "latency_seconds_count{code=\"200\"} 2\n"
            "# HELP size_bytes Sizes.\n"
            "# TYPE size_bytes summary\n"
            "size_bytes_sum 1e+21\n"
            "size_bytes_count 4\n"
            "# TYPE temperature gauge\n"
            "temperature{where=\"x\"} -Inf\n");
}

// OpenMetrics strips "_total" from the HELP and TYPE names while the sample keeps it, and the
// output ends with "# EOF".
TEST(Exposition, OpenMetricsNamesCountersWithoutTotalShowsExemplarsAndEnds) {
  EXPECT_EQ(EncodeOpenMetrics(Sample()),
            "# HELP http_requests Tracks the number of HTTP requests.\n"
            "# TYPE http_requests counter\n"
            "http_requests_total{code=\"200\",path=\"/a\\\"b\\\\c\\nd\"} 3 "
            "# {traceID=\"4bf92f3577b34da6a3ce929d0e0e4736\"} 1 1700000000.25\n"
            "# HELP latency_seconds Line one\\nback\\\\slash \\\"quoted\\\"\n"
            "# TYPE latency_seconds histogram\n"
            "latency_seconds_bucket{code=\"200\",le=\"0.1\"} 1\n"
            "latency_seconds_bucket{code=\"200\",le=\"0.15000000000000002\"} 2 # {traceID=\"00\"} 0.12\n"
            "latency_seconds_bucket{code=\"200\",le=\"+Inf\"} 2\n"
            "latency_seconds_sum{code=\"200\"} 0.32\n"
            "latency_seconds_count{code=\"200\"} 2\n"
            "# HELP size_bytes Sizes.\n"
            "# TYPE size_bytes summary\n"
            "size_bytes_sum 1e+21\n"
            "size_bytes_count 4\n"
            "# TYPE temperature gauge\n"
            "temperature{where=\"x\"} -Inf\n"
            "# EOF\n");
}

// Text output of nothing is empty, but OpenMetrics still needs its end marker.
TEST(Exposition, NothingGatheredIsAnEmptyTextAndABareOpenMetricsEnd) {
  EXPECT_EQ(EncodeText({}), "");
  EXPECT_EQ(EncodeOpenMetrics({}), "# EOF\n");
}

// An untyped family is the one whose TYPE word the two formats spell differently.
TEST(Exposition, AnUntypedFamilyIsUntypedInTextAndUnknownInOpenMetrics) {
  // Unlabelled, with no help, so each output is just a TYPE line and one sample (plus "# EOF" for
  // OpenMetrics).
  Family untyped{.name = "queue_depth", .help = "", .type = MetricType::Untyped, .metrics = {}};
  untyped.metrics.push_back(Metric{.value = 7});
  EXPECT_EQ(EncodeText({untyped}), "# TYPE queue_depth untyped\nqueue_depth 7\n");
  EXPECT_EQ(EncodeOpenMetrics({untyped}), "# TYPE queue_depth unknown\nqueue_depth 7\n# EOF\n");
}

}  // namespace
}  // namespace prometheus
