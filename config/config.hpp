// The connector's configuration record, its defaults and the constants that name this connector.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view kServiceName = "database-clickhouse";
inline constexpr std::string_view kDisplayName = "ClickHouse";
inline constexpr std::string_view kModuleKind = "plugin_sql";
// Key of this program's row in the compiled-in version table (CONNECTORS.json).
inline constexpr std::string_view kVersionKey = "database_clickhouse";
inline constexpr std::uint32_t kDefaultHttpPort = 6051;
inline constexpr std::string_view kDefaultConfigPath = "/etc/quorvane/platform/plugins/database-clickhouse/config.json";
inline constexpr std::string_view kDefaultLogPath = "/tmp/platform/database-clickhouse.log";
// Stored in lower case; environment variable names use it upper-cased.
inline constexpr std::string_view kEnvPrefix = "quorvane_plugin_clickhouse";
// Used where the version table gives an empty version.
inline constexpr std::string_view kFallbackVersion = "1.0.0";

// Loaded once at start-up and then only read; DiscoveryID is the one exception (set by the
// registration task, read by deregistration and the config endpoint), hence atomic. A new record
// holds the defaults of the field table (config/fields.hpp), the one place they are written.
struct Config {
  Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  std::atomic<std::uint64_t> DiscoveryID{0};
  struct {
    std::uint32_t Lvl{};
    std::string Path;
    bool WithResponse{};
  } Log;
  struct {
    std::string Host;
    std::uint32_t Port{};
    std::int64_t MaxHeaderSize{};       // MiB
    std::int64_t MaxBodySize{};         // MiB; 0 or less: no limit
    std::int64_t ReadTimeout{};         // seconds
    std::int64_t BodyStallTimeout{};    // seconds; 0 or less: no limit
    std::int64_t WriteStallTimeout{};   // seconds; 0 or less: no limit
    std::int64_t MaxBodyMemory{};       // MiB; 0 or less: no limit
    std::int64_t MaxRunningRequests{};  // below 1: the default
  } Http;
  struct {
    std::string User, Password, Host, Port, VHost;
  } RabbitMQ;
  struct {
    std::string TmpStoragePath;
  } Path;
  struct {
    std::string BackUrl;
  } Module;
  struct {
    std::string Url;
  } Discovery;
  struct {
    std::int64_t MaxOpenedConnections{}, MaxIdleConnections{};
  } Database;
  struct {
    bool SkipCertVerify{};
  } Debug;
};

// Puts the default of every field into `cfg` (DiscoveryID back to 0).
void ApplyDefaults(Config& cfg);

// The connector's version from the version table, held process-wide. Empty until set.
std::string Version();
void SetVersion(std::string version);
// Version(), or "1.0.0" when it is empty: what the health check, tracing and the logger show.
std::string VersionOrFallback();

}  // namespace config
