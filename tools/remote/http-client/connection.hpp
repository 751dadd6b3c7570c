#pragma once
// One HTTP/1.1 connection to a server: writes a request (head by Beast's serializer, body as
// given, chunked when its length is unknown) and reads the answer through the shared client
// framing, the body piece by piece into the caller's memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/http-client-wire/answer_reader.hpp"
#include "tools/net/stream.hpp"
#include "tools/remote/http-client/request.hpp"
#include "tools/remote/http-client/response.hpp"

namespace remote::http_client {

// Where a request goes, taken apart once.
struct Target {
  bool tls = false;
  std::string host = {};  // for dialing: a name or an address, IPv6 without brackets
  std::uint16_t port = 0;
  std::string host_header = {};     // "host:port" as the URL writes it
  std::string request_target = {};  // "/path?query", escaped as in the URL
  // What idle connections are pooled by.
  std::string PoolKey() const;
};

// An absolute http or https URL; other schemes and a missing host are errors.
rt::Result<Target> ParseTarget(const std::string& url);

// Header names and values that would break the request's framing (line breaks, NUL, an empty
// name) are refused before anything is sent.
rt::Status CheckHeaders(const http_header::Headers& headers);

class Connection {
 public:
  explicit Connection(std::unique_ptr<net::Stream> stream);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  struct Written {
    rt::Status status;
    // Bytes taken from the request's body reader, so the caller knows whether a retry would
    // send the body whole.
    std::uint64_t body_bytes_read = 0;
  };
  Written WriteRequest(const Request& req, const Target& target);

  struct Head {
    int status_code = 0;
    std::string reason;
    http_header::Headers headers;
    std::int64_t content_length = -1;
  };
  // Skips interim (1xx) answers. A HEAD request's answer has no body whatever it announces.
  rt::Result<Head> ReadHead(const rt::Context& ctx, bool head_request);
  // Up to n body bytes; 0 once the body is complete.
  rt::Result<std::size_t> ReadBody(const rt::Context& ctx, char* dst, std::size_t n);

  bool BodyDone() const;
  // True after any byte of an answer arrived since the last request was written.
  bool AnswerStarted() const { return answer_.AnswerStarted(); }
  // The answer is complete, the server keeps the connection and nothing more is waiting.
  bool Reusable() const;
  bool Stale() const { return stream_->Stale(); }

 private:
  std::unique_ptr<net::Stream> stream_;
  http_client_wire::AnswerReader answer_;
  bool broken_ = false;
};

}  // namespace remote::http_client
