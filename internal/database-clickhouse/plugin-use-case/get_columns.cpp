#include <optional>

#include "clickhouse-client/result.hpp"
#include "internal/database-clickhouse/plugin-use-case/error_texts.hpp"
#include "internal/database-clickhouse/plugin-use-case/scope_exit.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "tools/server-errors/service_error.hpp"

namespace clickhouse_use_case {
namespace {

// A statement that the server rejected both wrapped and as written: the caller's fault.
rt::Error DirectRunFailed(const rt::Error& err) {
  return server_errors::BadRequest(error_texts::kGetColumnsRowsFailed,
                                   rt::Error::Wrap(err, error_texts::kColumnsRowsFailed));
}

}  // namespace

rt::Result<plugin_protocol::GetColumnsResponse> UseCase::GetColumns(const rt::Context& ctx,
                                                                  const plugin_protocol::GetColumnsRequest& req) {
  auto connection = service_->Connect(ctx, req.connect_fields);
  if (!connection) return rt::Fail(rt::Error::Wrap(connection.error(), error_texts::kGetColumnsConnectFailed));
  ScopeExit close_connection([&] {
    if (auto st = service_->CloseConnect(&*connection); !st) {
      logger_->ErrorfWithCtx(ctx, error_texts::kGetColumnsCloseFailedFormat, st.error().Message().c_str());
    }
  });

  const std::string sql = service_->PrepareSql(req.query_fields);
  // The probe's condition is always false: the server answers the columns and no rows.
  auto result = connection->Query(ctx, "SELECT * FROM " + service_->Subquery(sql) + " WHERE 1 = 0");
  if (!result) {
    logger_->ErrorfWithCtx(ctx, error_texts::kGetColumnsWithWrapFailedFormat, result.error().Message().c_str());
    result = connection->Query(ctx, sql);
    if (!result) return rt::Fail(DirectRunFailed(result.error()));
  } else if (result->Columns().empty()) {
    // An empty answer carries no column list on some transports; ask the statement itself.
    (void)result->Close();
    result = connection->Query(ctx, sql);
    if (!result) return rt::Fail(DirectRunFailed(result.error()));
  }
  ScopeExit close_result([&] { (void)result->Close(); });

  return ColumnsResponse(result->Columns());
}

}  // namespace clickhouse_use_case
