#pragma once
// The innermost transport: talks HTTP/1.1 to the network, plain or over TLS, and keeps idle
// connections per destination for reuse. It keeps no cookies and sets no time limit of its
// own beyond those of dialing; an exchange is bounded by its request's context.
#include <chrono>
#include <cstddef>
#include <memory>

#include "tools/remote/http-client/round_tripper.hpp"

namespace remote::http_client {

struct TransportSettings {
  std::size_t max_idle_per_host = 2;
  std::chrono::nanoseconds idle_timeout = std::chrono::seconds(90);
  // Limit of the TCP connect and, separately, of the TLS handshake.
  std::chrono::milliseconds dial_timeout = std::chrono::seconds(30);
};

class ConnPool;

class NetworkTransport final : public RoundTripper {
 public:
  explicit NetworkTransport(TransportSettings settings = {});
  rt::Result<Response> RoundTrip(Request& req) override;

  // Idle connections kept for the destination of `url` (for tests and diagnostics).
  std::size_t IdleConnections(const std::string& url) const;

 private:
  TransportSettings settings_;
  std::shared_ptr<ConnPool> pool_;
};

}  // namespace remote::http_client
