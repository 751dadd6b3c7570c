/*
 * Builds the errors for values the decoder does not read, and makes UnreadableColumn fail every
 * load that would need such values. The column-level error carries only a reason;
 * ColumnNotReadableError adds the column name, its type and what to select instead.
 */
#include "clickhouse-client/columns/unreadable_column.hpp"

namespace clickhouse_client::columns {

rt::Error UnreadableValuesError(std::string reason) {
  std::string text = "values cannot be read (" + reason + ")";
  return rt::Error::WithPayload(UnreadableValues{std::move(reason)}, std::move(text));
}

rt::Error ColumnNotReadableError(const std::string& column, const std::string& type, const std::string& reason) {
  // The name is cut to 200 characters and the type to 500 only in the text; the payload keeps both
  // in full.
  const std::string shown = column.substr(0, 200);
  // Aggregation states have a function of their own that turns them into values; anything
  // else is best asked for as text.
  const std::string instead = type.find("AggregateFunction(") != std::string::npos
                                  ? "finalizeAggregation(" + shown + ")"
                                  : "toString(" + shown + ") or another readable type";
  std::string text = "column \"" + shown + "\" has type " + type.substr(0, 500) + ", which cannot be read (" + reason +
                     "): select " + instead + " instead";
  return rt::Error::WithPayload(ColumnNotReadable{column, type, reason}, std::move(text));
}

rt::Status UnreadableColumn::LoadPrefix(DecodeContext&) { return rt::Fail(UnreadableValuesError(reason_)); }

rt::Status UnreadableColumn::LoadData(DecodeContext&, std::size_t rows) {
  // A header block has no rows, so nothing is read and the load succeeds; any positive row count
  // fails.
  if (rows == 0) return {};
  return rt::Fail(UnreadableValuesError(reason_));
}

rt::Status UnreadableColumn::ExpandSparse(std::span<const std::size_t>, std::size_t) {
  return rt::Fail(UnreadableValuesError(reason_));
}

}  // namespace clickhouse_client::columns
