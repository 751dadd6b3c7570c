#pragma once
// Error texts of the ClickHouse plugin service.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace database_clickhouse::plugin_service::error_texts {

inline constexpr char kConnectParseDsnFailed[] = "plugin_service pluginService connect ParseDSN failed";
inline constexpr char kConnectPingFailed[] = "plugin_service pluginService connect Ping failed";
inline constexpr char kConnectOpenFailed[] = "connection_service connService Connect Open failed";
inline constexpr char kConnectTimedOut[] = "bad credentials or connect timeout";

}  // namespace database_clickhouse::plugin_service::error_texts
