#pragma once
// The connector's constructors of its platform clients: the one outgoing HTTP client with
// logging and trace injection, the discovery client bound to this module's identity, the
// storage client, and the registration service.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/remote/discovery-client/client.hpp"
#include "tools/remote/discovery-service/service.hpp"
#include "tools/remote/http-client/client.hpp"
#include "tools/remote/storage-client/client.hpp"

namespace remote {

inline constexpr auto kHeartbeatInterval = std::chrono::seconds(30);

// The connector's line for an outgoing exchange:
// "client request | Duration=%s | Status=%s | Method=%s | URL=%s", then the captured body and
// the remote address when there are any.
std::string ClientFormatter(const http_client::LogParams& params);

// The heartbeat paths of the platform's connector modules, one per module name: logged only
// when a heartbeat is not answered 200.
std::vector<std::string> HeartbeatPaths(const std::vector<std::string>& module_names);

// Logs every exchange but successful heartbeats through `logger` (bodies too with
// log.with_response), then passes the trace on: a request goes through the tracing
// transport, then the logging one, then to the network. `module_names` are the connector
// modules of the platform, this one included.
std::shared_ptr<http_client::HTTPClientService> NewHTTPClientService(const config::Config& cfg,
                                                                     const std::vector<std::string>& module_names,
                                                                     std::shared_ptr<logging::CtxLogger> logger);

// This module's identity: no front URL, module.back_url, its name, display name, kind and
// version, discovery.url.
discovery_client::Config DiscoveryConfig(const config::Config& cfg);

std::shared_ptr<discovery_client::Client> NewDiscoveryClient(std::shared_ptr<http_client::HTTPClientService> http,
                                                             const config::Config& cfg,
                                                             std::shared_ptr<logging::CtxLogger> logger);

// Throws std::invalid_argument "is nil!" when either client is missing.
std::shared_ptr<storage_client::Client> NewStorageClient(std::shared_ptr<http_client::HTTPClientService> http,
                                                         std::shared_ptr<discovery_client::Interface> discovery,
                                                         std::shared_ptr<logging::CtxLogger> logger);

// Heartbeats every 30 seconds.
std::shared_ptr<discovery_service::Service> NewRegistrationService(
    std::shared_ptr<discovery_client::Interface> discovery, std::shared_ptr<logging::CtxLogger> logger);

}  // namespace remote
