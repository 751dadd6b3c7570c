#include "internal/remote/clients.hpp"

#include <algorithm>
#include <stdexcept>

#include "tools/remote/http-client/error_texts.hpp"
#include "tools/remote/storage-client/error_texts.hpp"
#include "tools/runtime/duration.hpp"

namespace remote {

std::string ClientFormatter(const http_client::LogParams& p) {
  std::string out =
      logging::Format(http_client::error_texts::kClientRequestFormat, rt::FormatDuration(p.Duration).c_str(),
                      p.Status.c_str(), p.Method.c_str(), p.URL.c_str());
  if (!p.Response.empty()) {
    out += http_client::error_texts::kResponseBodySuffix;
    out += p.Response;
  }
  if (!p.RemoteAddr.empty()) {
    out += http_client::error_texts::kRemoteAddrSuffix;
    out += p.RemoteAddr;
  }
  return out;
}

std::vector<std::string> HeartbeatPaths(const std::vector<std::string>& module_names) {
  std::vector<std::string> paths;
  paths.reserve(module_names.size());
  for (const auto& name : module_names) paths.push_back("/api/module/v1/discovery/" + name);
  return paths;
}

std::shared_ptr<http_client::HTTPClientService> NewHTTPClientService(const config::Config& cfg,
                                                                     const std::vector<std::string>& module_names,
                                                                     std::shared_ptr<logging::CtxLogger> logger) {
  std::vector<std::string> names = module_names;
  if (std::find(names.begin(), names.end(), config::kServiceName) == names.end()) {
    names.emplace_back(config::kServiceName);
  }
  return http_client::NewHTTPClientService({
      http_client::WithLogger({.Logger = std::move(logger),
                               .Formatter = ClientFormatter,
                               .Skip = {.OKStatus = HeartbeatPaths(names), .AllStatuses = {}},
                               .WithResponse = cfg.Log.WithResponse}),
      http_client::WithTraceInjection(),
  });
}

discovery_client::Config DiscoveryConfig(const config::Config& cfg) {
  return {.FrontURL = "",
          .BackURL = cfg.Module.BackUrl,
          .Name = std::string(config::kServiceName),
          .DisplayName = std::string(config::kDisplayName),
          .Type = std::string(config::kModuleKind),
          .DiscoveryAddress = cfg.Discovery.Url,
          .Version = config::Version()};
}

std::shared_ptr<discovery_client::Client> NewDiscoveryClient(std::shared_ptr<http_client::HTTPClientService> http,
                                                             const config::Config& cfg,
                                                             std::shared_ptr<logging::CtxLogger> logger) {
  return discovery_client::NewClient(std::move(http), DiscoveryConfig(cfg),
                                     {discovery_client::ClientWithLogger(std::move(logger))});
}

std::shared_ptr<storage_client::Client> NewStorageClient(std::shared_ptr<http_client::HTTPClientService> http,
                                                         std::shared_ptr<discovery_client::Interface> discovery,
                                                         std::shared_ptr<logging::CtxLogger> logger) {
  if (!http || !discovery) throw std::invalid_argument(storage_client::error_texts::kNil);
  return storage_client::NewClient(std::move(http), std::move(discovery), std::string(config::kServiceName),
                                   {storage_client::ClientWithLogger(std::move(logger))});
}

std::shared_ptr<discovery_service::Service> NewRegistrationService(
    std::shared_ptr<discovery_client::Interface> discovery, std::shared_ptr<logging::CtxLogger> logger) {
  return discovery_service::NewService(std::move(discovery), kHeartbeatInterval, std::move(logger));
}

}  // namespace remote
