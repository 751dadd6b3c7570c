#pragma once
// A deliberately plain HTTP/1.1 client for tests: raw bytes out (pipelined, half-sent or
// reset as a test likes), one response in through the clients' shared framing, with a receive
// timeout so that a server fault fails the test instead of hanging it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/http-client-wire/answer_reader.hpp"
#include "tools/runtime/error.hpp"
#include "tools/web/request.hpp"

namespace web::testing {

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  bool keep_alive = false;
  bool chunked = false;
};

class Connection {
 public:
  explicit Connection(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // From now on Read and ReadHead pass over interim (1xx) answers, as HTTP/1.1 clients must.
  void SkipInterimAnswers() { skip_interim_ = true; }
  rt::Status Send(std::string_view raw);
  // Reads one whole response.
  rt::Result<Response> Read(bool head_request = false);
  // Reads a response's head only; then ReadSome returns body bytes as they arrive
  // (chunk framing removed).
  rt::Result<Response> ReadHead();
  rt::Result<std::string> ReadSome();
  // True when bytes of an answer (or the end of the connection) arrive within `timeout`.
  bool WaitReadable(std::chrono::milliseconds timeout);
  // True when the server closes the connection within the timeout.
  bool WaitClosed(std::chrono::milliseconds timeout);
  // Closes the socket (the server sees the client go away).
  void Close();
  // Closes the socket with a reset instead of the orderly end of the stream.
  void Reset();
  // Half-closes: no more requests, but answers can still arrive.
  void ShutdownWrite();

 private:
  struct State;
  http_client_wire::Interim InterimAnswers() const;
  int fd_ = -1;
  bool skip_interim_ = false;
  std::unique_ptr<State> state_;
};

// One request on a fresh connection.
rt::Result<Response> Request(std::uint16_t port, std::string_view method, std::string_view target,
                             std::string_view body = {}, std::string_view extra_headers = {});

// A GET request head for `target`, with `extra` header lines ("Name: value\r\n") added.
inline std::string GetRequest(std::string_view target, std::string_view extra = {}) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n" + std::string(extra) + "\r\n";
}

}  // namespace web::testing
