/*
 * Texts grouped by operation: connection checks, column listing, row pages, loads and aggregates.
 * Constants named with Format hold one %s for the error message and serve as format strings for
 * the context logger. The others serve as wrap texts or log prefixes.
 */
#pragma once
// Error and log texts of the ClickHouse use case.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace database_clickhouse::plugin_use_case::error_texts {

inline constexpr char kCheckConnectionConnectFailed[] = "module_use_case useCase CheckConnection Connect failed";
inline constexpr char kCheckConnectionCloseFailed[] = "plugin_use_case useCase CheckConnection CloseConnect failed";
inline constexpr char kGetColumnsConnectFailed[] = "module_use_case useCase GetColumns Connect failed";
// GetColumns wraps the failure of the statement run as written with kColumnsRowsFailed and then
// makes a bad-request error with this text.
inline constexpr char kGetColumnsRowsFailed[] = "module_use_case useCase GetColumns getColumns Rows failed";
inline constexpr char kColumnsRowsFailed[] = "module_use_case useCase getColumns Rows failed";
// Used when closing the connection fails in GetColumns; the close error's message fills the %s.
inline constexpr char kGetColumnsCloseFailedFormat[] = "plugin_use_case useCase GetColumns CloseConnect failed: %s";
// Passed to ProbeColumns as the log prefix, so the probe's error follows it on the line.
inline constexpr char kGetColumnsWithWrapFailed[] = "plugin_use_case useCase GetColumns withWrap failed";
inline constexpr char kGetRowsConnectFailed[] = "module_use_case useCase GetRows Connect failed";
// GetRows wraps a page failure with this text, a total failure with the next, and whatever the
// task group returns with kGetRowsWaitFailed. A page error therefore carries several layers of
// text.
inline constexpr char kGetRowsPageFailed[] = "module_use_case useCase GetRows getRows failed";
inline constexpr char kGetRowsTotalFailed[] = "module_use_case useCase GetRows getTotal failed";
inline constexpr char kGetRowsWaitFailed[] = "module_use_case useCase GetRows Wait failed";
// ReadPage uses this text when the page query itself fails.
inline constexpr char kPageRowsFailed[] = "module_use_case useCase getRows Rows failed";
// A row that fails to read is wrapped with kRowScanFailed and then with this text. An error left
// in the result after the last row is wrapped with this text alone.
inline constexpr char kPageScanFailed[] = "module_use_case useCase getRows mapScan failed";
inline constexpr char kRowScanFailed[] = "plugin_use_case useCase mapScan rows.Scan failed";
inline constexpr char kLoadConnectFailed[] = "module_use_case useCase read Connect failed";
inline constexpr char kLoadCloseFailedFormat[] = "plugin_use_case useCase read CloseConnect failed: %s";
inline constexpr char kLoadRowsFailed[] = "module_use_case useCase read Rows failed";
inline constexpr char kLoadScanFailed[] = "module_use_case useCase read mapScan failed";
inline constexpr char kLoadSendFailed[] = "module_use_case useCase read sendData failed";
// ReadPage returns this text when the context ends between rows.
inline constexpr char kContextDone[] = "context done";
inline constexpr char kNegativeLimit[] = "limit must not be negative";
inline constexpr char kTableListSelectFailed[] = "plugin_use_case useCase TableList Select failed";
inline constexpr char kAggregateToSqlFailed[] = "plugin_use_case useCase Aggregate ToSQL failed";
inline constexpr char kCountAggregateToSqlFailed[] = "plugin_use_case useCase CountAggregate ToSQL failed";
inline constexpr char kAggregateGetColumnsToSqlFailed[] = "plugin_use_case useCase AggregateGetColumns ToSQL failed";
inline constexpr char kAggregateGetColumnsConnectFailed[] =
    "plugin_use_case useCase AggregateGetColumns Connect failed";
inline constexpr char kAggregateGetColumnsRowsFailed[] =
    "plugin_use_case useCase AggregateGetColumns getColumns Rows failed";
inline constexpr char kAggregateGetColumnsCloseFailedFormat[] =
    "plugin_use_case useCase AggregateGetColumns CloseConnect failed: %s";
inline constexpr char kAggregateGetColumnsWithWrapFailed[] =
    "plugin_use_case useCase AggregateGetColumns withWrap failed";

}  // namespace database_clickhouse::plugin_use_case::error_texts
