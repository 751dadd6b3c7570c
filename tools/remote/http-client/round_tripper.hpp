#pragma once
// One HTTP exchange: request in, answer (head read, body still to come) or error out.
// Transports wrap one another; the innermost one talks to the network.
#include "tools/remote/http-client/request.hpp"
#include "tools/remote/http-client/response.hpp"

namespace remote::http_client {

class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  // Any status is an answer, not an error. The transport may set headers on `req` (trace
  // context) and give it a derived context.
  virtual rt::Result<Response> RoundTrip(Request& req) = 0;
};

}  // namespace remote::http_client
