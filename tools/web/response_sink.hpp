#pragma once
// The interface between a request's answer and the connection it goes out on.
#include <span>
#include <string_view>

#include "tools/runtime/error.hpp"
#include "tools/web/request.hpp"

namespace web {

// Where a streamed answer goes; the server gives one per connection. Without a sink (a Ctx
// built in a unit test), streamed bytes are kept in the buffered body instead.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Sends the status line and headers (chunked when the protocol allows it).
  virtual rt::Status WriteHead(int status, const Headers& headers) = 0;
  // Sends the pieces as one stretch of body (one chunk when chunked).
  virtual rt::Status WriteBody(std::span<const std::string_view> pieces) = 0;
  virtual rt::Status Flush() = 0;
  virtual bool ClientGone() const = 0;
};

}  // namespace web
