#pragma once
// HTTP/1.x server on blocking sockets: one acceptor, a thread per connection up to a
// ceiling, keep-alive, header-size and read-time limits, chunked streaming, and a watcher that
// cancels a request's context the moment its client goes away.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"
#include "tools/web/ctx.hpp"

namespace web {

struct ServerOptions {
  std::string host = {};  // empty: all interfaces
  std::uint16_t port = 0;
  // Time allowed to read one request, headers and body, counted from the moment the server
  // starts waiting for it (so it also bounds an idle keep-alive connection); zero: no limit.
  std::chrono::milliseconds read_timeout{0};
  // Limit of the request line plus headers; larger requests are answered 431.
  std::size_t max_header_bytes = 1 << 20;
  // Connections served at once; further clients wait in the listen backlog.
  std::size_t max_connections = 1024;
};

// The error Serve returns after Shutdown: "http: Server closed".
const rt::Error& ServerClosed();

class Server {
 public:
  Server(ServerOptions options, Handler handler);
  // Stops everything that still runs (connections past the Shutdown deadline included).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "host:port" as configured.
  std::string Address() const;
  // Binds and listens; after success BoundPort() tells the port (useful with port 0).
  rt::Status Listen();
  std::uint16_t BoundPort() const;
  // Accepts and serves until Shutdown; every request context derives from `base`. Always
  // ends with an error: ServerClosed() after Shutdown, else the failure. Listens first when
  // Listen was not called.
  rt::Status Serve(const rt::Context& base);
  // Stops accepting, closes idle connections and waits until active ones are done or `ctx`
  // ends (then returns ctx's error, leaving those connections to the destructor).
  rt::Status Shutdown(const rt::Context& ctx);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace web
