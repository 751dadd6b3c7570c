#pragma once
// Listen address and limits of the HTTP server.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace web {

// An answer the server gives on its own, before any handler has run.
struct OwnAnswer {
  std::string content_type;
  std::string body;
};

struct ServerOptions {
  std::string host = {};  // empty: all interfaces
  std::uint16_t port = 0;
  // Time allowed to read one request, headers and body, counted from the moment the server
  // starts waiting for it (so it also bounds an idle keep-alive connection); zero: no limit.
  std::chrono::milliseconds read_timeout{0};
  // Time allowed for the request line and headers, counted from the connection's start or,
  // on a reused connection, from the first byte of the request; zero: no limit. Bounds what
  // clients that send their headers a byte at a time can hold.
  std::chrono::milliseconds header_timeout{std::chrono::seconds(30)};
  // How long a keep-alive connection may wait for its next request; zero: no limit.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(120)};
  // How long a request body may go without a new byte before the connection is closed;
  // zero: no limit. A body that trickles in holds its memory only this long per pause.
  std::chrono::milliseconds body_stall_timeout{std::chrono::seconds(30)};
  // How long an answer may wait for the client to take a byte: past it the answer ends (a
  // stream without its proper end), the connection closes and the request's context is
  // cancelled, so a client that stops reading does not hold a worker; zero: no limit.
  std::chrono::milliseconds write_stall_timeout{std::chrono::seconds(30)};
  // Limit of the request line plus headers; larger requests are answered 431.
  std::size_t max_header_bytes = 1 << 20;
  // Largest request body; a larger one is answered 413 without being read (a declared length
  // at once, a chunked body when its count passes the limit) and the connection closes.
  // Zero: no limit.
  std::size_t max_body_bytes = std::size_t{64} << 20;
  // The 413 answer; unset: plain text "413 Payload Too Large".
  std::function<OwnAnswer()> body_too_large = {};
  // Bytes of request bodies being received, over all connections together; the request whose
  // body would pass it is answered 503 and its connection closes. Zero: no limit.
  std::size_t max_body_memory = std::size_t{256} << 20;
  // Open connections at most; at the ceiling the server stops accepting until one closes.
  // Zero: as many as the process may open descriptors. Waiting connections cost no thread.
  std::size_t max_connections = 0;
  // Requests that run their handlers on a small lane of threads of their own, so they are
  // answered however many other requests hold the main workers (a health check, metrics).
  // Unset: none. Called on the event loop with the decoded path: it must be cheap.
  std::function<bool(std::string_view path)> reserved_lane = {};
  // Threads of the reserved lane at most.
  std::size_t reserved_workers = 4;
  // Requests of the main lane running at once (each holds a thread while its handler runs);
  // one more is answered 503 at once instead of waiting. At least 1.
  std::size_t max_running_requests = 512;
  // The 503 answer, given what is exhausted; unset: plain text "503 Service Unavailable".
  std::function<OwnAnswer(std::string_view why)> unavailable = {};
};

}  // namespace web
