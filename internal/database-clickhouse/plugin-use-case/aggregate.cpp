// The aggregate operations: rule groups become SQL through the query builder; each operation
// opens its own connection and closes it on every way out.
#include "cache-connector/builder/aggregate.hpp"
#include "cache-connector/common/request_conversion.hpp"
#include "clickhouse-client/core/server_exception.hpp"
#include "clickhouse-client/scan.hpp"
#include "internal/database-clickhouse/plugin-use-case/aggregate_rows.hpp"
#include "internal/database-clickhouse/plugin-use-case/column_probe.hpp"
#include "internal/database-clickhouse/plugin-use-case/error_texts.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "tools/runtime/scope_exit.hpp"
#include "tools/server-errors/service_error.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

constexpr std::string_view kDialect = "clickhouse";

// A server exception anywhere in the chain is answered as the caller's SQL error (422); other
// failures pass unchanged.
rt::Error SqlErrorOr(const rt::Error& err) {
  if (const auto* exception = clickhouse_client::AsServerException(err)) {
    return server_errors::SqlError(exception->message, err);
  }
  return err;
}

rt::Error ColumnsRowsFailed(const rt::Error& err) {
  return server_errors::BadRequest(error_texts::kAggregateGetColumnsRowsFailed, err);
}

}  // namespace

std::vector<std::string> UseCase::AggregateFuncsImplemented() {
  return {"SUM", "MIN", "MAX", "AVG", "FIRST", "LAST", "COUNT", "COUNT_DISTINCT", "DISTINCT", "MEDIAN"};
}

rt::Result<plugin_protocol::GetAggregateResponse> UseCase::Aggregate(const rt::Context& ctx,
                                                                     const plugin_protocol::GetAggregateRequest& req) {
  const auto rules = cache_connector::common::ReqRuleGroupToRuleGroup(req.rule_group);
  auto sql = cache_connector::builder::BuildAggregate(kDialect, rules).ToSQL();
  if (!sql) return rt::Fail(rt::Error::Wrap(sql.error(), error_texts::kAggregateToSqlFailed));

  auto connection = service_->Connect(ctx, req.connect_fields);
  if (!connection) return rt::Fail(connection.error());
  rt::ScopeExit close_connection([&] { (void)service_->CloseConnect(&*connection); });

  auto result = connection->Query(ctx, *sql);
  if (!result) return rt::Fail(result.error());

  const auto& columns = result->Columns();
  auto rows = ReadAggregateRows(*result);
  if (!rows) return rt::Fail(SqlErrorOr(rows.error()));
  BooleansFromSingleBytes(columns, *rows);
  TrimFixedStrings(columns, *rows);

  plugin_protocol::GetAggregateResponse resp;
  resp.rows = AggregateRowObjects(columns, *rows);
  return resp;
}

rt::Result<plugin_protocol::CountAggregateResponse> UseCase::CountAggregate(
    const rt::Context& ctx, const plugin_protocol::CountAggregateRequest& req) {
  const auto rules = cache_connector::common::ReqRuleGroupToRuleGroup(req.rule_group);
  const auto statement = cache_connector::builder::BuildAggregateCount(kDialect, rules);

  auto connection = service_->Connect(ctx, req.connect_fields);
  if (!connection) return rt::Fail(connection.error());
  rt::ScopeExit close_connection([&] { (void)service_->CloseConnect(&*connection); });

  auto sql = statement.ToSQL();
  if (!sql) return rt::Fail(rt::Error::Wrap(sql.error(), error_texts::kCountAggregateToSqlFailed));

  auto result = connection->Query(ctx, *sql);
  if (!result) return rt::Fail(SqlErrorOr(result.error()));
  auto total = clickhouse_client::ScanInt64(*result);
  if (!total) return rt::Fail(SqlErrorOr(total.error()));
  return plugin_protocol::CountAggregateResponse{.total = *total};
}

rt::Result<plugin_protocol::GetColumnsResponse> UseCase::AggregateGetColumns(
    const rt::Context& ctx, const plugin_protocol::GetAggregateRequest& req) {
  const auto rules = cache_connector::common::ReqRuleGroupToRuleGroup(req.rule_group);
  auto sql = cache_connector::builder::BuildAggregate(kDialect, rules).ToSQL();
  if (!sql) return rt::Fail(rt::Error::Wrap(sql.error(), error_texts::kAggregateGetColumnsToSqlFailed));

  auto connection = service_->Connect(ctx, req.connect_fields);
  if (!connection) {
    return rt::Fail(rt::Error::Wrap(connection.error(), error_texts::kAggregateGetColumnsConnectFailed));
  }
  rt::ScopeExit close_connection([&] {
    if (auto st = service_->CloseConnect(&*connection); !st) {
      logger_->ErrorfWithCtx(ctx, error_texts::kAggregateGetColumnsCloseFailedFormat, st.error().Message().c_str());
    }
  });

  auto columns =
      ProbeColumns(ctx, *connection, *service_, *logger_, *sql, error_texts::kAggregateGetColumnsWithWrapFailed);
  if (!columns) {
    const ColumnProbeFailure& failure = columns.error();
    // The statement as written is the caller's SQL: its server exception is a SQL error.
    if (failure.probe_failed && clickhouse_client::AsServerException(failure.error)) {
      return rt::Fail(SqlErrorOr(failure.error));
    }
    return rt::Fail(ColumnsRowsFailed(failure.error));
  }
  return ColumnsResponse(*columns);
}

}  // namespace database_clickhouse::plugin_use_case
