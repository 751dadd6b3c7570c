#pragma once
// Reaches another module by name: resolves its base URL through discovery, keeps it, and looks
// it up again when a call to the module fails in a way a fresh address may cure. However many
// calls fail at once, one lookup loop runs; the others wait for its result.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/logging/ctx_logger.hpp"
#include "tools/remote/discovery-client/client.hpp"

namespace remote::discovery_client {

struct CallbackResult {
  // The failure may be cured by a fresh base URL (the module could not be reached).
  bool retry = false;
  rt::Error err = {};
};
// One attempt of a call against the module at `base_url`.
using CallbackFunc = std::function<CallbackResult(const rt::Context& ctx, const std::string& base_url)>;

struct DiscoveryParams {
  // Limit of one lookup loop; zero: none (the caller's context alone ends it).
  std::chrono::nanoseconds Timeout{0};
  std::shared_ptr<logging::CtxLogger> Logger = {};
};

class DiscoveryWrapper;
using DiscoveryOption = std::function<void(DiscoveryParams&)>;
DiscoveryOption DiscoveryWithLogger(std::shared_ptr<logging::CtxLogger> logger);
DiscoveryOption DiscoveryWithTimeout(std::chrono::nanoseconds timeout);

// Calls of one logical operation: up to three attempts.
inline constexpr int kDoAttempts = 3;

class DiscoveryWrapper {
 public:
  DiscoveryWrapper(std::shared_ptr<Interface> client, std::string service_name,
                   const std::vector<DiscoveryOption>& options = {});

  // Runs `callback` with the module's base URL, up to three attempts; after a retryable
  // failure the URL is looked up again. A lookup that ends with the context fails with the
  // 502 "<name> can't be reached" service error.
  rt::Status Do(const rt::Context& ctx, const CallbackFunc& callback);

  // The cached base URL; empty before the first lookup.
  std::string CachedBaseUrl() const;

 private:
  rt::Result<std::string> GetUrl(const rt::Context& ctx);
  // Looks the URL up unless a lookup already runs, in which case it waits for that one.
  rt::Status RestoreUrl(const rt::Context& ctx);
  rt::Status Lookup(const rt::Context& ctx);
  // The 502 "<name> can't be reached" error of a lookup that ended with its context.
  rt::Error Unreachable(const rt::Error& cause) const;

  std::shared_ptr<Interface> discovery_client_;
  std::string service_name_;
  DiscoveryParams params_;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string cached_base_url_;
  bool restore_in_progress_ = false;
};

std::shared_ptr<DiscoveryWrapper> NewDiscoveryWrapper(std::shared_ptr<Interface> client, std::string service_name,
                                                      const std::vector<DiscoveryOption>& options = {});

}  // namespace remote::discovery_client
