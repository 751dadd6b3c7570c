#include "config/config.hpp"

#include <mutex>

namespace config {

void ApplyDefaults(Config& cfg) {
  cfg.DiscoveryID.store(0);
  cfg.Log.Lvl = 4;
  cfg.Log.Path = std::string(kDefaultLogPath);
  cfg.Log.WithResponse = false;
  cfg.Http.Host = "127.0.0.1";
  cfg.Http.Port = kDefaultHttpPort;
  cfg.Http.MaxHeaderSize = 0;
  cfg.Http.MaxBodySize = 64;
  cfg.Http.ReadTimeout = 0;
  cfg.Http.BodyStallTimeout = 30;
  cfg.Http.WriteStallTimeout = 30;
  cfg.Http.MaxBodyMemory = 256;
  cfg.Http.MaxRunningRequests = 512;
  cfg.RabbitMQ.User = "guest";
  cfg.RabbitMQ.Password = "tovel";
  cfg.RabbitMQ.Host = "127.0.0.1";
  cfg.RabbitMQ.Port = "5672";
  cfg.RabbitMQ.VHost.clear();
  cfg.Path.TmpStoragePath.clear();
  // Built from the default port on purpose: moving http.port does not move the back URL.
  cfg.Module.BackUrl = "http://127.0.0.1:" + std::to_string(kDefaultHttpPort);
  cfg.Discovery.Url = "http://127.0.0.1:6011";
  cfg.Database.MaxOpenedConnections = 10;
  cfg.Database.MaxIdleConnections = 10;
  cfg.Debug.SkipCertVerify = false;
}

namespace {
std::mutex& VersionMutex() {
  static std::mutex m;
  return m;
}
std::string& VersionStorage() {
  static std::string v;
  return v;
}
}  // namespace

std::string Version() {
  std::lock_guard lock(VersionMutex());
  return VersionStorage();
}

void SetVersion(std::string version) {
  std::lock_guard lock(VersionMutex());
  VersionStorage() = std::move(version);
}

std::string VersionOrFallback() {
  std::lock_guard lock(VersionMutex());
  return VersionStorage().empty() ? std::string(kFallbackVersion) : VersionStorage();
}

}  // namespace config
