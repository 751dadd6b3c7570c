/*
 * Tests of the recording side: exponential bucket bounds and how a histogram counts an observation
 * cumulatively with inclusive bounds. They also cover per-bucket exemplars, a counter that refuses
 * to go down, summary count and sum, and lookup of a series by label values. Further checks cover
 * refusal of bad names, label names and bounds, concurrent recording while series are being
 * created, and reads of an exemplar slot that two writers keep overwriting. Exemplar label
 * rendering is checked at its length boundary.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tools/prometheus/counter.hpp"
#include "tools/prometheus/histogram.hpp"

namespace prometheus {
namespace {

TEST(Series, ExponentialBucketsAreRepeatedProducts) {
  // The expected values are the exact doubles produced by multiplying 0.1 by 1.5 again and again,
  // so the comparison is exact.
  const std::vector<double> want = {0.1, 0.15000000000000002, 0.22500000000000003, 0.3375, 0.5062500000000001};
  EXPECT_EQ(ExponentialBuckets(0.1, 1.5, 5), want);
}

TEST(Series, AnObservationCountsInItsBucketAndEveryBucketAbove) {
  const auto bounds = ExponentialBuckets(0.1, 1.5, 5);
  struct Case {
    double value;
    std::vector<std::uint64_t> cumulative;  // per bound, then +Inf
  };
  // Bounds are about 0.1, 0.15, 0.225, 0.3375 and 0.50625. 0.12 lies above 0.1, so bucket 0 stays
  // at 0. 0.6 lies above every bound, so only +Inf counts it. 0.0 and 0.1 fall in the first
  // bucket.
  const Case cases[] = {
      {0.12, {0, 1, 1, 1, 1, 1}},
      {0.1, {1, 1, 1, 1, 1, 1}},  // a bound is inclusive
      {0.15000000000000002, {0, 1, 1, 1, 1, 1}},
      {0.0, {1, 1, 1, 1, 1, 1}},
      {0.6, {0, 0, 0, 0, 0, 1}},
      {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A fresh histogram for each case, so counts never carry over between cases.
    Histogram h(bounds);
    h.Observe(c.value);
    Metric m;
    h.Snapshot(m);
    // Five bounds plus the +Inf bucket.
    ASSERT_EQ(m.buckets.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(m.buckets[i].cumulative_count, c.cumulative[i]) << "bucket " << i;
    EXPECT_TRUE(std::isinf(m.buckets.back().upper_bound));
    EXPECT_EQ(m.sample_count, 1u);
    EXPECT_EQ(m.sample_sum, c.value);
  }
}

TEST(Series, HistogramKeepsTheExemplarOfTheBucketItFellInto) {
  const auto bounds = ExponentialBuckets(0.1, 1.5, 5);
  Histogram h(bounds);
  // 0.12 and 0.13 both land in bucket 1, (0.1, 0.15], and the later exemplar replaces the earlier
  // one.
  h.ObserveWithExemplar(0.12, R"(traceID="aa")");
  h.ObserveWithExemplar(0.13, R"(traceID="bb")");
  // This falls in bucket 0 without an exemplar, so bucket 0 has none while the sample count still
  // reaches 3.
  h.Observe(0.05);
  Metric m;
  h.Snapshot(m);
  EXPECT_FALSE(m.buckets[0].exemplar);
  ASSERT_TRUE(m.buckets[1].exemplar);
  EXPECT_EQ(m.buckets[1].exemplar->labels, R"(traceID="bb")");
  EXPECT_EQ(m.buckets[1].exemplar->value, 0.13);
  EXPECT_GT(m.buckets[1].exemplar->timestamp, 1.6e9);
  EXPECT_FALSE(m.buckets[2].exemplar);
  EXPECT_EQ(m.sample_count, 3u);
}

TEST(Series, CounterAddsWholeAndFractionalAmountsAndNeverGoesDown) {
  Counter c;
  c.Inc();
  c.Add(2);
  c.Add(0.5);
  // 1 + 2 + 0.5 = 3.5; the negative amount and the NaN leave it unchanged.
  c.Add(-4);
  c.Add(std::nan(""));
  EXPECT_DOUBLE_EQ(c.Value(), 3.5);
  EXPECT_FALSE(c.LatestExemplar());
  c.AddWithExemplar(1, R"(traceID="cc")");
  ASSERT_TRUE(c.LatestExemplar());
  EXPECT_EQ(c.LatestExemplar()->labels, R"(traceID="cc")");
  EXPECT_EQ(c.LatestExemplar()->value, 1);
  // 3.5 + 1 from the exemplar add.
  EXPECT_DOUBLE_EQ(c.Value(), 4.5);
}

TEST(Series, SummaryKeepsCountAndSum) {
  Summary s;
  s.Observe(10);
  s.Observe(32.5);
  EXPECT_EQ(s.Count(), 2u);
  EXPECT_EQ(s.Sum(), 42.5);
}

TEST(Series, LabelValuesFindTheirSeriesAndAWrongNumberIsRefused) {
  CounterVec v({.name = "requests_total", .help = "h", .label_names = {"method", "code"}});
  Counter& a = v.WithLabelValues({"get", "200"});
  // The same values give back the very same series object.
  EXPECT_EQ(&a, &v.WithLabelValues({"get", "200"}));
  EXPECT_NE(&a, &v.WithLabelValues({"get", "404"}));
  // Both joined together would read "get200", so series must be told apart by each value, not by
  // the concatenation.
  EXPECT_NE(&a, &v.WithLabelValues({"get2", "00"}));
  EXPECT_THROW(v.WithLabelValues({"get"}), std::invalid_argument);
  // Refused: a name with a hyphen, a label name starting with a double underscore, "le" on a
  // histogram, and bounds that do not increase.
  EXPECT_THROW(CounterVec({.name = "bad-name", .help = "", .label_names = {}}), std::invalid_argument);
  EXPECT_THROW(CounterVec({.name = "x", .help = "", .label_names = {"__reserved"}}), std::invalid_argument);
  EXPECT_THROW(HistogramVec({.name = "x", .help = "", .label_names = {"le"}}, {1}), std::invalid_argument);
  EXPECT_THROW(HistogramVec({.name = "x", .help = "", .label_names = {}}, {2, 1}), std::invalid_argument);
}

TEST(Series, ConcurrentRecordingAndSeriesCreationLoseNothing) {
  CounterVec counters({.name = "c_total", .help = "h", .label_names = {"path"}});
  HistogramVec histograms({.name = "h", .help = "h", .label_names = {"path"}}, ExponentialBuckets(0.1, 1.5, 5));
  // 4 threads times 20000 rounds: 80000 adds and 80000 observations in all.
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  const std::vector<std::string> paths = {"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h"};
  {
    // The jthreads join when this block ends, so collecting below sees every record.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          // (i + t) % 8 sends every thread through all eight paths, so threads race to create the
          // same series.
          const std::string_view path = paths[static_cast<std::size_t>(i + t) % paths.size()];
          counters.WithLabelValues({path}).AddWithExemplar(1, R"(traceID="x")");
          histograms.WithLabelValues({path}).ObserveWithExemplar(0.2, R"(traceID="y")");
        }
      });
    }
  }
  std::vector<Family> out;
  ASSERT_TRUE(counters.Collect(out));
  ASSERT_TRUE(histograms.Collect(out));
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0].metrics.size(), paths.size());
  double total = 0;
  for (const auto& m : out[0].metrics) total += m.value;
  // 80000 additions of 1 are exact in a double, so an exact comparison holds.
  EXPECT_EQ(total, kThreads * kRounds);
  std::uint64_t observed = 0;
  for (const auto& m : out[1].metrics) observed += m.sample_count;
  EXPECT_EQ(observed, static_cast<std::uint64_t>(kThreads * kRounds));
}

TEST(Series, AnExemplarIsNeverReadHalfWritten) {
  // A torn read would pair one writer's labels with the other writer's value, which the check of
  // value against label length would catch.
  ExemplarSlot slot;
  std::atomic<bool> stop{false};
  std::vector<std::jthread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&, t] {
      // Each writer stores label texts of one length with the length as the value.
      const std::string labels = t == 0 ? R"(traceID="0123456789abcdef0123456789abcdef")" : R"(traceID="short")";
      while (!stop.load()) slot.Store(labels, static_cast<double>(labels.size()), 1.0);
    });
  }
  // The point is that no read is torn, not how fast reads succeed: under ThreadSanitizer on a
  // busy host the two writers win most races, so the reader gets long to collect its reads and
  // needs only enough of them to have raced the writers many times.
  int seen = 0;
  // The loop stops after 60 seconds if the reads come slowly.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen < 20000 && std::chrono::steady_clock::now() < give_up) {
    auto e = slot.Load();
    // Empty until a writer has stored once.
    if (!e) continue;
    ++seen;
    ASSERT_EQ(e->value, static_cast<double>(e->labels.size())) << e->labels;
    ASSERT_TRUE(e->labels == R"(traceID="0123456789abcdef0123456789abcdef")" || e->labels == R"(traceID="short")")
        << e->labels;
  }
  stop.store(true);
  // Fewer than 1000 successful reads would mean the race was hardly exercised.
  EXPECT_GE(seen, 1000);
}

TEST(Series, ExemplarLabelsAreRenderedWithinTheOpenMetricsLimit) {
  EXPECT_EQ(RenderExemplarLabels({{"traceID", "4bf92f3577b34da6a3ce929d0e0e4736"}}),
            R"(traceID="4bf92f3577b34da6a3ce929d0e0e4736")");
  EXPECT_EQ(RenderExemplarLabels({{"a", "x\"y"}, {"b", "\\"}}), R"(a="x\"y",b="\\")");
  // The name and value come to 2 + 126 = 128 characters, which is accepted; one more character is
  // refused.
  EXPECT_TRUE(RenderExemplarLabels({{"id", std::string(126, 'x')}}));
  EXPECT_FALSE(RenderExemplarLabels({{"id", std::string(127, 'x')}}));
  // A label name with a space gives no rendering at all.
  EXPECT_FALSE(RenderExemplarLabels({{"bad name", "x"}}));
}

}  // namespace
}  // namespace prometheus
