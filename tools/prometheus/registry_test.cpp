/*
 * Tests of the registry through a small collector with fixed families. Each test registers
 * collectors straight into a `Registry` or through a registerer from `WrapRegistererWith`, then
 * checks what `Gather` returns. The checks cover four things: a refused registration leaves
 * nothing behind, families, series and labels come back sorted, constant labels are added, and a
 * failure in any collector fails the whole gathering.
 */
#include "tools/prometheus/registry.hpp"

#include <gtest/gtest.h>

#include "tools/prometheus/counter.hpp"

namespace prometheus {
namespace {

// A collector with fixed families, or a failure.
class Fixed final : public Collector {
 public:
  // An empty `rt::Error` as the default means "no failure", since `Collect` tests `failure_` for
  // truth.
  Fixed(std::vector<Family> families, rt::Error failure = {}) : families_(std::move(families)), failure_(failure) {}
  // One name per family in the given order, including families with no series, such as "empty"
  // below.
  std::vector<std::string> Describe() const override {
    std::vector<std::string> names;
    for (const auto& f : families_) names.push_back(f.name);
    return names;
  }
  // Appends rather than replaces, so several collectors can fill one vector; a failing one adds
  // nothing.
  rt::Status Collect(std::vector<Family>& out) const override {
    if (failure_) return rt::Fail(failure_);
    out.insert(out.end(), families_.begin(), families_.end());
    return {};
  }

 private:
  std::vector<Family> families_;
  rt::Error failure_;
};

// Passing {{}} gives one series with no labels; passing {} gives a family with no series, which
// `Gather` leaves out.
Family Gauge(std::string name, std::vector<Labels> series) {
  Family f{.name = std::move(name), .help = "h", .type = MetricType::Gauge, .metrics = {}};
  for (auto& l : series) f.metrics.push_back(Metric{.labels = std::move(l)});
  return f;
}

TEST(Registry, RefusesASecondFamilyOfTheSameName) {
  Registry r;
  ASSERT_TRUE(r.Register(std::make_shared<Fixed>(std::vector{Gauge("a", {{}})})));
  // "b" is new, but "a" clashes with the first collector, so the whole collector is refused.
  auto again = r.Register(std::make_shared<Fixed>(std::vector{Gauge("b", {{}}), Gauge("a", {{}})}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "prometheus Registry Register: a family is already registered as a");
  auto families = r.Gather();
  ASSERT_TRUE(families);
  ASSERT_EQ(families->size(), 1u);  // the refused collector's "b" is not there either
}

TEST(Registry, GathersSortedFamiliesSeriesAndLabelsAndLeavesOutEmptyFamilies) {
  Registry r;
  // Labels are given in "path, code" order and series out of order, so the expectations below show
  // both sorts at work.
  ASSERT_TRUE(r.Register(std::make_shared<Fixed>(std::vector{
      Gauge("zeta",
            {{{"path", "/b"}, {"code", "200"}}, {{"path", "/a"}, {"code", "404"}}, {{"path", "/a"}, {"code", "200"}}}),
      Gauge("empty", {})})));
  ASSERT_TRUE(r.Register(std::make_shared<Fixed>(std::vector{Gauge("alpha", {{}})})));
  auto families = r.Gather();
  ASSERT_TRUE(families);
  // "empty" is gone, leaving "alpha" before "zeta".
  ASSERT_EQ(families->size(), 2u);
  EXPECT_EQ((*families)[0].name, "alpha");
  const auto& zeta = (*families)[1];
  EXPECT_EQ(zeta.name, "zeta");
  ASSERT_EQ(zeta.metrics.size(), 3u);
  // Labels are sorted by name, so code comes before path. Series then order by those pairs:
  // (200,/a) < (200,/b) < (404,/a).
  const Labels first = {{"code", "200"}, {"path", "/a"}};
  const Labels second = {{"code", "200"}, {"path", "/b"}};
  const Labels third = {{"code", "404"}, {"path", "/a"}};
  EXPECT_EQ(zeta.metrics[0].labels, first);
  EXPECT_EQ(zeta.metrics[1].labels, second);
  EXPECT_EQ(zeta.metrics[2].labels, third);
}

TEST(Registry, AWrappedRegistererAddsItsConstantLabelsToEverySeries) {
  auto registry = std::make_shared<Registry>();
  auto wrapped = WrapRegistererWith({{"service", "database-clickhouse"}}, registry);
  auto counters = std::make_shared<CounterVec>(Desc{.name = "c_total", .help = "h", .label_names = {"code"}});
  // The series is created before registering, so the collected family has one series to carry the
  // constant label.
  counters->WithLabelValues({"200"}).Inc();
  ASSERT_TRUE(wrapped->Register(counters));
  ASSERT_TRUE(registry->Register(std::make_shared<Fixed>(std::vector{Gauge("plain", {{}})})));
  auto families = registry->Gather();
  ASSERT_TRUE(families);
  ASSERT_EQ(families->size(), 2u);
  const Labels with_service = {{"code", "200"}, {"service", "database-clickhouse"}};
  // "c_total" sorts before "plain". The wrapper's "service" label is merged in and sorted after
  // "code"; the directly registered family gets none.
  EXPECT_EQ((*families)[0].metrics[0].labels, with_service);
  EXPECT_TRUE((*families)[1].metrics[0].labels.empty());
  // Registering through the wrapper still claims the name in the registry.
  EXPECT_FALSE(registry->Register(std::make_shared<Fixed>(std::vector{Gauge("c_total", {{}})})));
}

TEST(Registry, AFailingCollectorOrALabelNamedTwiceFailsTheGathering) {
  {
    Registry r;
    // Registration succeeds; the collector's failure only shows when gathering.
    ASSERT_TRUE(r.Register(std::make_shared<Fixed>(std::vector<Family>{}, rt::Error::New("read /proc failed"))));
    auto families = r.Gather();
    ASSERT_FALSE(families);
    EXPECT_EQ(families.error().Message(), "prometheus Registry Gather Collect failed: read /proc failed");
  }
  {
    auto registry = std::make_shared<Registry>();
    auto wrapped = WrapRegistererWith({{"service", "x"}}, registry);
    // The series' own "service" clashes with the wrapper's constant one. Registration cannot see
    // this, because the clash lies in the series, so only `Gather` reports it.
    ASSERT_TRUE(wrapped->Register(std::make_shared<Fixed>(std::vector{Gauge("g", {{{"service", "y"}}})})));
    auto families = registry->Gather();
    ASSERT_FALSE(families);
    EXPECT_NE(families.error().Message().find("names a label twice: service (g)"), std::string::npos);
  }
}

}  // namespace
}  // namespace prometheus
