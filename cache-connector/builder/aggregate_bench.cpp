// Conversion, build and rendering of a typical dashboard rule group: two joined rules, a
// filter tree with IN lists, grouping, sorting and paging.
#include <benchmark/benchmark.h>

#include "cache-connector/builder/aggregate.hpp"
#include "cache-connector/common/request_conversion.hpp"

namespace {

// Orders are grouped by region with SUM, AVG and COUNT_DISTINCT. Customers, aliased c, are
// inner-joined on id = customer_id and grouped by city. The filters include IN and NIN lists that
// hold a null, an OR child group with GTE and RANGE, and a LIKE.
constexpr const char* kRuleGroup = R"([
  {"table_name": ["shop", "orders"],
   "column": [{"name": "region", "fun": "GROUP"}, {"name": "amount", "as": "total", "fun": "SUM"},
              {"name": "amount", "as": "avg_amount", "fun": "AVG"}, {"name": "user_id", "as": "users", "fun": "COUNT_DISTINCT"}],
   "group": ["region"],
   "filter": [{"name": "status", "action": "IN", "value": ["paid", null, "shipped", "packed"], "logical": "and"},
              {"logical": "or", "child": [{"name": "created", "action": "GTE", "value": "2024-01-01", "logical": "and"},
                                          {"name": "amount", "action": "RANGE", "value": [10, 1000]}]},
              {"name": "note", "action": "LIKE", "value": "gift"}],
   "sort": [{"name": "amount", "direction": 2}], "limit": 100, "offset": 200},
  {"table_name": ["shop", "customers"], "alias": "c", "join_type": "INNER", "foreign_key": ["id"],
   "join_table": ["shop", "orders"], "join_column": ["customer_id"],
   "column": [{"name": "city", "fun": "GROUP"}], "group": ["city"],
   "filter": [{"name": "country", "table_name": "c", "action": "NIN", "value": ["DE", "FR", null]}]}
])";

// Parses the JSON again on every iteration, so the timing includes conversion as well as building
// and rendering.
void BM_ConvertBuildRender(benchmark::State& state) {
  for (auto _ : state) {
    auto rules = cache_connector::common::RuleGroupFromJson(kRuleGroup);
    auto sql = cache_connector::builder::BuildAggregate("clickhouse", *rules).ToSQL();
    benchmark::DoNotOptimize(sql);
  }
}
BENCHMARK(BM_ConvertBuildRender);

// The rule group is parsed once outside the loop, so the difference from BM_ConvertBuildRender is
// the cost of conversion.
void BM_BuildRender(benchmark::State& state) {
  const auto rules = *cache_connector::common::RuleGroupFromJson(kRuleGroup);
  for (auto _ : state) {
    auto sql = cache_connector::builder::BuildAggregate("clickhouse", rules).ToSQL();
    benchmark::DoNotOptimize(sql);
  }
}
BENCHMARK(BM_BuildRender);

}  // namespace

// Supplies main, which runs both registered benchmarks.
BENCHMARK_MAIN();
