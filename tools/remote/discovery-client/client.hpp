#pragma once
// The client side of the discovery protocol, bound to this module's identity and to the
// discovery service's address. Stateless between calls and safe to share.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/logging/ctx_logger.hpp"
#include "tools/remote/discovery-client/records.hpp"
#include "tools/remote/http-client/client.hpp"
#include "tools/remote/http-client/url.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace remote::discovery_client {

struct RegisterResult {
  bool ok = false;       // answered 200
  std::uint64_t id = 0;  // the registration identifier; 0 unless the answer was 2xx
};

class Interface {
 public:
  virtual ~Interface() = default;
  // POST of the registration; transport failures are logged and give {false, 0}.
  virtual RegisterResult Register(const rt::Context& ctx, const std::string& address,
                                  const std::optional<RoleModel>& role_model) = 0;
  // DELETE of the registration; false only when no answer was received.
  virtual bool Deregister(const rt::Context& ctx, const std::string& address, std::uint64_t id) = 0;
  // PUT of the own name: ErrServiceNotRegistered() for 400 and 404, ErrHeartbeatFailed() for
  // any other status but 200.
  virtual rt::Status Heartbeat(const rt::Context& ctx) = 0;
  virtual rt::Result<ResponseDiscovery> Discovery(const rt::Context& ctx, const std::string& name) = 0;
  virtual rt::Result<ResponseDiscoveryList> DiscoveryList(const rt::Context& ctx, const RequestList& request) = 0;
  // True when the discovery service answers 200 for the named module.
  virtual bool HealthCheck(const rt::Context& ctx, const std::string& name) = 0;
  virtual bool HealthCheckMe(const rt::Context& ctx) = 0;
  virtual rt::Result<std::string> GetGeneralMetrics(const rt::Context& ctx) = 0;
};

class Client;
using ClientOption = std::function<void(Client&)>;

// The logger of the client's own records (DefaultLogger unless set).
ClientOption ClientWithLogger(std::shared_ptr<logging::CtxLogger> logger);

class Client final : public Interface {
 public:
  // Throws std::invalid_argument "is nil!" without an HTTP client service: a wiring defect.
  Client(std::shared_ptr<http_client::HTTPClientService> http, Config config,
         const std::vector<ClientOption>& options = {});

  RegisterResult Register(const rt::Context& ctx, const std::string& address,
                          const std::optional<RoleModel>& role_model) override;
  bool Deregister(const rt::Context& ctx, const std::string& address, std::uint64_t id) override;
  rt::Status Heartbeat(const rt::Context& ctx) override;
  rt::Result<ResponseDiscovery> Discovery(const rt::Context& ctx, const std::string& name) override;
  rt::Result<ResponseDiscoveryList> DiscoveryList(const rt::Context& ctx, const RequestList& request) override;
  bool HealthCheck(const rt::Context& ctx, const std::string& name) override;
  bool HealthCheckMe(const rt::Context& ctx) override;
  rt::Result<std::string> GetGeneralMetrics(const rt::Context& ctx) override;

  const Config& config() const { return config_; }

 private:
  friend ClientOption ClientWithLogger(std::shared_ptr<logging::CtxLogger> logger);
  rt::Result<http_client::Response> Send(const rt::Context& ctx, std::string method, const std::string& base,
                                         std::string_view path, http_client::QueryPairs query = {},
                                         std::string json_body = {}, bool json_content = false);

  std::shared_ptr<http_client::HTTPClientService> http_;
  Config config_;
  std::shared_ptr<logging::CtxLogger> logger_;
};

std::shared_ptr<Client> NewClient(std::shared_ptr<http_client::HTTPClientService> http, Config config,
                                  const std::vector<ClientOption>& options = {});

}  // namespace remote::discovery_client
