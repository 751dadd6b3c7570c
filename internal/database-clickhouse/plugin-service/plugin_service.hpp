#pragma once
// The ClickHouse toolbox under the use cases: DSNs from connection fields, tested connections
// within a time limit, SQL text from query fields, and the classification of server types.
// It holds no state of its own; one instance serves every request.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "clickhouse-client/columns/value.hpp"
#include "clickhouse-client/connection.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/plugin-protocol/column_type.hpp"
#include "tools/plugin-protocol/field_value.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace database_clickhouse::plugin_service {

using clickhouse_client::Connection;

class Interface {
 public:
  virtual ~Interface() = default;
  // Closes a connection; an absent one (nullptr) is fine. PluginService's close cannot fail.
  virtual rt::Status CloseConnect(Connection* connection) = 0;
  // A connection that has answered a ping, within the connect time limit and `ctx`.
  virtual rt::Result<Connection> Connect(const rt::Context& ctx,
                                         const plugin_protocol::FieldValues& connect_fields) = 0;
  virtual plugin_protocol::ColumnType DetectBaseType(std::string_view type_name) = 0;
  virtual bool ExcludeType(std::string_view type_name) = 0;
  virtual bool ExcludeValue(const clickhouse_client::columns::Value& value) = 0;
  // The HTTP DSN when a connection over HTTP answers within the connect time limit and `ctx`,
  // else the native DSN.
  virtual std::string GetDSN(const rt::Context& ctx, const plugin_protocol::FieldValues& connect_fields) = 0;
  virtual std::string PrepareSql(const plugin_protocol::FieldValues& query_fields) = 0;
  virtual std::string Subquery(std::string_view sql) = 0;
};

class PluginService final : public Interface {
 public:
  static constexpr std::chrono::seconds kConnectTimeout{20};

  explicit PluginService(std::shared_ptr<logging::CtxLogger> logger = nullptr,
                         std::chrono::milliseconds connect_timeout = kConnectTimeout);

  rt::Status CloseConnect(Connection* connection) override;
  rt::Result<Connection> Connect(const rt::Context& ctx, const plugin_protocol::FieldValues& connect_fields) override;
  plugin_protocol::ColumnType DetectBaseType(std::string_view type_name) override;
  bool ExcludeType(std::string_view type_name) override;
  bool ExcludeValue(const clickhouse_client::columns::Value& value) override;
  std::string GetDSN(const rt::Context& ctx, const plugin_protocol::FieldValues& connect_fields) override;
  std::string PrepareSql(const plugin_protocol::FieldValues& query_fields) override;
  std::string Subquery(std::string_view sql) override;

 private:
  std::shared_ptr<logging::CtxLogger> logger_;
  std::chrono::milliseconds connect_timeout_;
};

// Opens a connection from `dsn` and pings it; a connection whose ping fails is closed.
rt::Result<Connection> OpenTested(const rt::Context& ctx, std::string_view dsn,
                                  std::shared_ptr<logging::CtxLogger> logger);

}  // namespace database_clickhouse::plugin_service
