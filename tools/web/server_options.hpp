#pragma once
// Listen address and limits of the HTTP server.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
  // Limit of the request line plus headers; larger requests are answered 431.
  std::size_t max_header_bytes = 1 << 20;
  // Largest request body; a larger one is answered 413 without being read (a declared length
  // at once, a chunked body when its count passes the limit) and the connection closes.
  // Zero: no limit.
  std::size_t max_body_bytes = std::size_t{64} << 20;
  // The 413 answer; unset: plain text "413 Payload Too Large".
  std::function<OwnAnswer()> body_too_large = {};
  // Open connections at most; at the ceiling the server stops accepting until one closes.
  // Zero: as many as the process may open descriptors. Waiting connections cost no thread.
  std::size_t max_connections = 0;
  // Handlers running at once. Threads are started as handlers block; complete requests
  // beyond the ceiling wait their turn.
  std::size_t max_workers = 1024;
};

}  // namespace web
