#pragma once
// The answer to an outgoing request. Its body is read as it arrives; the connection goes back
// to the idle pool once the body has been read to its end, and is closed when the body is
// dropped before that.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/http-header/headers.hpp"
#include "tools/runtime/error.hpp"

namespace remote::http_client {

class ResponseBody {
 public:
  virtual ~ResponseBody() = default;
  // Up to n bytes; 0 once the body is complete. Bounded by the request's context.
  virtual rt::Result<std::size_t> Read(char* dst, std::size_t n) = 0;
  // Ends the reading; what is left unread is dropped with the connection.
  virtual rt::Status Close() = 0;
};

// A body that replays bytes held in memory.
std::unique_ptr<ResponseBody> MemoryBody(std::string bytes);

struct Response {
  int status_code = 0;
  // The status line's text, such as "404 Not Found".
  std::string status = {};
  http_header::Headers headers = {};
  // -1 when the answer announces no length.
  std::int64_t content_length = -1;
  // Never null.
  std::unique_ptr<ResponseBody> body = MemoryBody({});

  // The whole body, at most `limit` bytes (an error beyond), then closed.
  rt::Result<std::string> ReadAll(std::size_t limit = std::size_t{64} << 20);
};

}  // namespace remote::http_client
