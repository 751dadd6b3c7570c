/*
 * Lists the columns of a query without reading its rows. The call opens a connection and closes it
 * on every exit, where a close failure is logged but does not fail the call. It probes the columns
 * of the prepared SQL, and when the statement fails even as written, the failure is answered as
 * the caller's fault.
 */
#include <optional>
#include "clickhouse-client/result.hpp"
#include "internal/database-clickhouse/plugin-use-case/column_probe.hpp"
#include "internal/database-clickhouse/plugin-use-case/error_texts.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "tools/runtime/scope_exit.hpp"
#include "tools/server-errors/service_error.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

// A statement that the server rejected both wrapped and as written: the caller's fault.
rt::Error DirectRunFailed(const rt::Error& err) {
  // The client error is wrapped once, then turned into a bad request with the outer text.
  return server_errors::BadRequest(error_texts::kGetColumnsRowsFailed,
                                   rt::Error::Wrap(err, error_texts::kColumnsRowsFailed));
}

}  // namespace

rt::Result<plugin_protocol::GetColumnsResponse> UseCase::GetColumns(const rt::Context& ctx,
                                                                    const plugin_protocol::GetColumnsRequest& req) {
  auto connection = service_->Connect(ctx, req.connect_fields);
  if (!connection) return rt::Fail(rt::Error::Wrap(connection.error(), error_texts::kGetColumnsConnectFailed));
  // The guard runs after the response has been built, so a close failure only adds a log line.
  rt::ScopeExit close_connection([&] {
    if (auto st = service_->CloseConnect(&*connection); !st) {
      logger_->ErrorfWithCtx(ctx, error_texts::kGetColumnsCloseFailedFormat, st.error().Message().c_str());
    }
  });

  auto columns = ProbeColumns(ctx, *connection, *service_, *logger_, service_->PrepareSql(req.query_fields),
                              error_texts::kGetColumnsWithWrapFailed);
  // Only the error of the run as written is reported; the probe's own error was logged inside
  // ProbeColumns.
  if (!columns) return rt::Fail(DirectRunFailed(columns.error().error));
  return ColumnsResponse(*columns);
}

}  // namespace database_clickhouse::plugin_use_case
