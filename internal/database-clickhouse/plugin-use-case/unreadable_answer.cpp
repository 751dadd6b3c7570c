#include "internal/database-clickhouse/plugin-use-case/unreadable_answer.hpp"

#include "clickhouse-client/columns/unreadable_column.hpp"
#include "tools/server-errors/service_error.hpp"

namespace database_clickhouse::plugin_use_case {

rt::Error UnreadableColumnAnswerOr(const rt::Error& err) {
  if (err.As<clickhouse_client::columns::ColumnNotReadable>() == nullptr) return err;
  // The innermost error is the column's own text; the whole chain stays the source.
  return server_errors::BadRequest(err.Innermost().Message(), err);
}

}  // namespace database_clickhouse::plugin_use_case
