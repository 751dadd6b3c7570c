#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"

#include "internal/database-clickhouse/plugin-service/base_type.hpp"
#include "internal/database-clickhouse/plugin-service/connect_settings.hpp"
#include "internal/database-clickhouse/plugin-service/dsn.hpp"
#include "internal/database-clickhouse/plugin-service/error_texts.hpp"
#include "internal/database-clickhouse/plugin-service/exclude_value.hpp"
#include "internal/database-clickhouse/plugin-service/sql_text.hpp"

namespace database_clickhouse::plugin_service {
namespace {

// HTTP first: its DSN when a connection over HTTP answers, else the native DSN untried.
std::string ProbeDSN(const rt::Context& ctx, const ConnectSettings& settings,
                     const std::shared_ptr<logging::CtxLogger>& logger) {
  std::string http = HttpDSN(settings);
  auto probe = OpenTested(ctx, http, logger);
  if (!probe) return NativeDSN(settings);
  probe->Close();
  return http;
}

}  // namespace

rt::Result<Connection> OpenTested(const rt::Context& ctx, std::string_view dsn,
                                  std::shared_ptr<logging::CtxLogger> logger) {
  auto connection = Connection::Open(dsn, std::move(logger));
  if (!connection) {
    return rt::Fail(rt::Error::Wrap(connection.error(), error_texts::kConnectParseDsnFailed));
  }
  if (auto ping = connection->Ping(ctx); !ping) {
    connection->Close();
    return rt::Fail(rt::Error::Wrap(ping.error(), error_texts::kConnectPingFailed));
  }
  return connection;
}

PluginService::PluginService(std::shared_ptr<logging::CtxLogger> logger, std::chrono::milliseconds connect_timeout)
    : logger_(logger ? std::move(logger) : logging::DefaultLogger()), connect_timeout_(connect_timeout) {}

rt::Status PluginService::CloseConnect(Connection* connection) {
  if (connection != nullptr) connection->Close();
  return {};
}

std::string PluginService::GetDSN(const rt::Context& ctx, const plugin_protocol::FieldValues& fields) {
  // A host that accepts and never answers would hold the probe for as long as the caller
  // waits; the connect limit bounds it the way it bounds Connect.
  auto [probe_ctx, cancel] = rt::WithTimeout(ctx, connect_timeout_);
  rt::CancelGuard guard(cancel);
  return ProbeDSN(probe_ctx, ConnectSettings::FromFields(fields), logger_);
}

rt::Result<Connection> PluginService::Connect(const rt::Context& ctx, const plugin_protocol::FieldValues& fields) {
  // Every step polls the context, so the limit is a deadline on it rather than a task to
  // abandon: nothing of the attempt outlives this call.
  auto [attempt_ctx, cancel] = rt::WithTimeout(ctx, connect_timeout_);
  rt::CancelGuard guard(cancel);
  auto outcome = OpenTested(attempt_ctx, ProbeDSN(attempt_ctx, ConnectSettings::FromFields(fields), logger_), logger_);
  if (outcome) return outcome;
  if (ctx.Done()) return rt::Fail(ctx.Err());
  if (attempt_ctx.Done()) return rt::Fail(error_texts::kConnectTimedOut);
  return rt::Fail(rt::Error::Wrap(outcome.error(), error_texts::kConnectOpenFailed));
}

plugin_protocol::ColumnType PluginService::DetectBaseType(std::string_view type_name) {
  return plugin_service::DetectBaseType(type_name);
}

bool PluginService::ExcludeType(std::string_view type_name) { return plugin_service::ExcludeType(type_name); }

bool PluginService::ExcludeValue(const clickhouse_client::columns::Value& value) {
  return plugin_service::ExcludeValue(value);
}

std::string PluginService::PrepareSql(const plugin_protocol::FieldValues& query_fields) {
  return plugin_service::PrepareSql(query_fields);
}

std::string PluginService::Subquery(std::string_view sql) { return plugin_service::Subquery(sql); }

}  // namespace database_clickhouse::plugin_service
