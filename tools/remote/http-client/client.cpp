/*
 * Builds the shared HTTP client on a network transport that keeps up to kMaxIdleConnsPerHost idle
 * connections per destination, then lets each option wrap the current transport in turn. The last
 * option given becomes the outermost layer, the first one a request passes through. The service
 * hands out the same client on every GetClient call.
 */
#include "tools/remote/http-client/client.hpp"

#include "tools/remote/http-client/tracing_transport.hpp"

namespace remote::http_client {
namespace {

class Service final : public HTTPClientService {
 public:
  explicit Service(std::shared_ptr<Client> client) : client_(std::move(client)) {}
  std::shared_ptr<Client> GetClient() const override { return client_; }

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace

Option WithLogger(LoggerConfig config) {
  // The config is moved into the option, and applying the same option twice wraps the transport
  // twice.
  return [config = std::move(config)](Client& c) { c.SetTransport(NewTransport(c.Transport(), config)); };
}

Option WithTraceInjection() {
  return [](Client& c) { c.SetTransport(NewTracingTransport(c.Transport())); };
}

std::shared_ptr<HTTPClientService> NewHTTPClientService(const std::vector<Option>& options) {
  auto client = std::make_shared<Client>(
      std::make_shared<NetworkTransport>(TransportSettings{.max_idle_per_host = kMaxIdleConnsPerHost}));
  for (const auto& option : options) option(*client);
  return std::make_shared<Service>(std::move(client));
}

}  // namespace remote::http_client
