#pragma once
// The ClickHouse use case behind the plugin routes. Every operation opens its own connection
// from the request's connection fields and closes it on every way out; nothing is shared
// between requests; the tasks of a request run on `tasks`, the process's pool.
#include <memory>
#include <string>
#include <vector>

#include "clickhouse-client/core/link.hpp"
#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"
#include "internal/plugin-use-case/capabilities.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/runtime/task_pool.hpp"

namespace database_clickhouse::plugin_use_case {

class UseCase final : public ::plugin_use_case::DatabaseInterface, public ::plugin_use_case::TabularSourceInterface {
 public:
  // `version` is the connector's version shown in the descriptor.
  UseCase(std::shared_ptr<plugin_service::Interface> service, std::shared_ptr<logging::CtxLogger> logger,
          std::string version, std::shared_ptr<rt::TaskPool> tasks);

  // Interface
  rt::Status CheckConnection(const rt::Context& ctx, const plugin_protocol::ConnectRequest& req) override;
  rt::Result<plugin_protocol::GetColumnsResponse> GetColumns(const rt::Context& ctx,
                                                             const plugin_protocol::GetColumnsRequest& req) override;
  plugin_protocol::InfoResponse Info(const rt::Context& ctx) override;
  ::plugin_use_case::LoadDataQueues LoadData(const rt::Context& ctx,
                                             const plugin_protocol::LoadDataRequest& req) override;

  // TabularSourceInterface
  rt::Result<plugin_protocol::GetRowsResponse> GetRows(const rt::Context& ctx,
                                                       const plugin_protocol::GetRowsRequest& req) override;

  // DatabaseInterface
  rt::Result<plugin_protocol::GetAggregateResponse> Aggregate(const rt::Context& ctx,
                                                              const plugin_protocol::GetAggregateRequest& req) override;
  std::vector<std::string> AggregateFuncsImplemented() override;
  rt::Result<plugin_protocol::GetColumnsResponse> AggregateGetColumns(
      const rt::Context& ctx, const plugin_protocol::GetAggregateRequest& req) override;
  rt::Result<plugin_protocol::CountAggregateResponse> CountAggregate(
      const rt::Context& ctx, const plugin_protocol::CountAggregateRequest& req) override;
  plugin_protocol::GetDSNResponse GetDsn(const rt::Context& ctx, const plugin_protocol::GetDSNRequest& req) override;
  rt::Result<plugin_protocol::TableListResponse> TableList(const rt::Context& ctx,
                                                           const plugin_protocol::TableListRequest& req) override;

 private:
  // The column list of a result as the platform sees it: excluded types left out, no list at
  // all when nothing remains.
  plugin_protocol::GetColumnsResponse ColumnsResponse(const std::vector<clickhouse_client::ColumnInfo>& columns) const;

  std::shared_ptr<plugin_service::Interface> service_;
  std::shared_ptr<logging::CtxLogger> logger_;
  std::string version_;
  std::shared_ptr<rt::TaskPool> tasks_;
};

}  // namespace database_clickhouse::plugin_use_case
