#pragma once
// The one client through which the service calls other platform services, and the service
// that hands it out. Options wrap its transport: a logging transport and a tracing transport.
#include <functional>
#include <memory>
#include <vector>

#include "tools/remote/http-client/logging_transport.hpp"
#include "tools/remote/http-client/round_tripper.hpp"
#include "tools/remote/http-client/transport.hpp"

namespace remote::http_client {

class Client {
 public:
  // Keeps no cookies and sets no overall time limit: a request is bounded by its context.
  explicit Client(std::shared_ptr<RoundTripper> transport) : transport_(std::move(transport)) {}

  // Sends the request through the transport chain. Any answer is a success here; the caller
  // judges the status and reads or closes the body.
  rt::Result<Response> Do(Request req) const { return transport_->RoundTrip(req); }

  const std::shared_ptr<RoundTripper>& Transport() const { return transport_; }
  void SetTransport(std::shared_ptr<RoundTripper> transport) { transport_ = std::move(transport); }

 private:
  std::shared_ptr<RoundTripper> transport_;
};

class HTTPClientService {
 public:
  virtual ~HTTPClientService() = default;
  virtual std::shared_ptr<Client> GetClient() const = 0;
};

using Option = std::function<void(Client&)>;

// Wraps the client's current transport in the logging transport (NewTransport).
Option WithLogger(LoggerConfig config);
// Wraps the client's current transport in the tracing transport.
Option WithTraceInjection();

// Up to 100 idle connections kept per destination.
inline constexpr std::size_t kMaxIdleConnsPerHost = 100;

// A client on the network transport, changed by the options in the order given.
std::shared_ptr<HTTPClientService> NewHTTPClientService(const std::vector<Option>& options = {});

}  // namespace remote::http_client
