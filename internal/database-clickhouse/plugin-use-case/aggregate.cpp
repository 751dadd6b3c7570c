// The aggregate operations. Their query building lives in the aggregate query builder; until
// these operations are wired to it they answer a plain error (500), never a wrong result.
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"

namespace clickhouse_use_case {
namespace {

rt::Error NotAvailable(std::string_view operation) {
  return rt::Error::New("plugin_use_case useCase " + std::string(operation) + " is not available in this build");
}

}  // namespace

std::vector<std::string> UseCase::AggregateFuncsImplemented() {
  return {"SUM", "MIN", "MAX", "AVG", "FIRST", "LAST", "COUNT", "COUNT_DISTINCT", "DISTINCT", "MEDIAN"};
}

rt::Result<plugin_client::GetAggregateResponse> UseCase::Aggregate(const rt::Context&,
                                                                   const plugin_client::GetAggregateRequest&) {
  return rt::Fail(NotAvailable("Aggregate"));
}

rt::Result<plugin_client::GetColumnsResponse> UseCase::AggregateGetColumns(const rt::Context&,
                                                                           const plugin_client::GetAggregateRequest&) {
  return rt::Fail(NotAvailable("AggregateGetColumns"));
}

rt::Result<plugin_client::CountAggregateResponse> UseCase::CountAggregate(const rt::Context&,
                                                                          const plugin_client::CountAggregateRequest&) {
  return rt::Fail(NotAvailable("CountAggregate"));
}

}  // namespace clickhouse_use_case
