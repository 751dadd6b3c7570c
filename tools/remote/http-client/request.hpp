#pragma once
// One outgoing HTTP request as the transports see it. Small bodies travel as text; large ones
// as a reader that is pulled while the request is written, so they never sit whole in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/http-header/headers.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace remote::http_client {

using Headers = http_header::Headers;

// A request body produced while it is sent.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Up to n bytes into dst; 0 once the body is complete.
  virtual rt::Result<std::size_t> Read(const rt::Context& ctx, char* dst, std::size_t n) = 0;
};

struct Request {
  // Bounds the whole exchange, the reading of the answer's body included; there is no other
  // time limit.
  rt::Context ctx = rt::Context::Background();
  std::string method = "GET";
  // Absolute http or https URL.
  std::string url = {};
  Headers headers = {};
  // The body, unless `body_reader` is set.
  std::string body = {};
  std::shared_ptr<BodyReader> body_reader = nullptr;
  // Length of what `body_reader` yields; -1 when unknown, and then the body is sent chunked.
  std::int64_t content_length = -1;
};

}  // namespace remote::http_client
