#pragma once
// The column list of a statement's result without reading its rows: the statement wrapped in a
// query whose condition is always false. A statement that cannot stand in a subquery (SHOW),
// or a probe that answers no column list, is run as written instead.
#include <expected>
#include <string_view>
#include <vector>

#include "clickhouse-client/connection.hpp"
#include "internal/database-clickhouse/plugin-service/plugin_service.hpp"
#include "tools/logging/ctx_logger.hpp"

namespace database_clickhouse::plugin_use_case {

// Why no column list could be had: the statement run as written failed too.
struct ColumnProbeFailure {
  rt::Error error;    // the failure of the statement run as written
  bool probe_failed;  // false when the probe ran but answered no columns
};

// `probe_failed_log` starts the error-level log line written when the probe fails (the
// probe's error follows it).
std::expected<std::vector<clickhouse_client::ColumnInfo>, ColumnProbeFailure> ProbeColumns(
    const rt::Context& ctx, clickhouse_client::Connection& connection, plugin_service::Interface& service,
    const logging::CtxLogger& logger, std::string_view sql, std::string_view probe_failed_log);

}  // namespace database_clickhouse::plugin_use_case
