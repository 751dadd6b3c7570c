/*
 * Runs the wrapped probe first and falls back to running the statement as written when the probe
 * fails or answers no columns. A probe failure is logged here and reaches the caller only as the
 * probe_failed flag.
 */
#include "internal/database-clickhouse/plugin-use-case/column_probe.hpp"

#include <string>

namespace database_clickhouse::plugin_use_case {

std::expected<std::vector<clickhouse_client::ColumnInfo>, ColumnProbeFailure> ProbeColumns(
    const rt::Context& ctx, clickhouse_client::Connection& connection, plugin_service::Interface& service,
    const logging::CtxLogger& logger, std::string_view sql, std::string_view probe_failed_log) {
  bool probe_failed = false;
  {
    // The block ends the probe's result before the statement runs as written on the same
    // connection.
    auto probe = connection.Query(ctx, "SELECT * FROM " + service.Subquery(sql) + " WHERE 1 = 0");
    if (!probe) {
      probe_failed = true;
      logger.ErrorfWithCtx(ctx, "%.*s: %s", static_cast<int>(probe_failed_log.size()), probe_failed_log.data(),
                           probe.error().Message().c_str());
    } else if (!probe->Columns().empty()) {
      // Only a non-empty column list counts as an answer.
      return probe->Columns();
    }
    // An empty answer carries no column list on some transports; the statement itself does.
  }
  auto direct = connection.Query(ctx, sql);
  // The flag lets the caller tell a probe that errored from one that answered no columns.
  if (!direct) return std::unexpected(ColumnProbeFailure{.error = direct.error(), .probe_failed = probe_failed});
  return direct->Columns();
}

}  // namespace database_clickhouse::plugin_use_case
