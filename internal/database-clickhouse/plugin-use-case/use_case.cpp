/*
 * Constructs the ClickHouse use case and implements the operations that need little beyond the
 * plugin service: a connection check that opens and closes one connection, the DSN lookup, and the
 * shared shaping of result column lists. Connecting, type exclusion and base-type detection all go
 * through `service_`.
 */
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"

#include "internal/database-clickhouse/plugin-use-case/error_texts.hpp"

namespace database_clickhouse::plugin_use_case {

UseCase::UseCase(std::shared_ptr<plugin_service::Interface> service, std::shared_ptr<logging::CtxLogger> logger,
                 std::string version, std::shared_ptr<rt::TaskPool> tasks)
    : service_(std::move(service)),
      logger_(logger ? std::move(logger) : logging::DefaultLogger()),
      version_(std::move(version)),
      tasks_(std::move(tasks)) {}

rt::Status UseCase::CheckConnection(const rt::Context& ctx, const plugin_protocol::ConnectRequest& req) {
  auto connection = service_->Connect(ctx, req.connect_fields);
  if (!connection) return rt::Fail(rt::Error::Wrap(connection.error(), error_texts::kCheckConnectionConnectFailed));
  // Unlike TableList, a failure to close fails the check here, with its own error text.
  if (auto st = service_->CloseConnect(&*connection); !st) {
    return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kCheckConnectionCloseFailed));
  }
  return {};
}

plugin_protocol::GetColumnsResponse UseCase::ColumnsResponse(
    const std::vector<clickhouse_client::ColumnInfo>& columns) const {
  plugin_protocol::GetColumnsResponse resp;
  for (const auto& column : columns) {
    if (service_->ExcludeType(column.type)) continue;
    // The list is created only for the first kept column. When every column is excluded, or there
    // are none, the response carries no list rather than an empty one.
    if (!resp.columns) resp.columns.emplace();
    resp.columns->push_back(plugin_protocol::ColumnInfo{.Name = column.name,
                                                        .Path = column.name,
                                                        .Type = column.type,
                                                        .BaseType = service_->DetectBaseType(column.type)});
  }
  return resp;
}

plugin_protocol::GetDSNResponse UseCase::GetDsn(const rt::Context& ctx, const plugin_protocol::GetDSNRequest& req) {
  return plugin_protocol::GetDSNResponse{.DSN = service_->GetDSN(ctx, req.connect_fields)};
}

}  // namespace database_clickhouse::plugin_use_case
