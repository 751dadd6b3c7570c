#pragma once
// HTTP/1.x server: an event loop holds connections and reads requests, worker threads run
// the handlers (see event_loop.hpp); keep-alive, header, idle, read-time and body limits,
// chunked streaming, and cancellation of a request whose client went away.
#include <cstdint>
#include <memory>
#include <string>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"
#include "tools/web/ctx.hpp"
#include "tools/web/server_options.hpp"

namespace web {

// The error Serve returns after Shutdown: "http: Server closed".
const rt::Error& ServerClosed();

// Connections open in all servers of this process, idle keep-alive ones included: accepted
// and not yet closed.
std::size_t OpenConnections();

class Server {
 public:
  Server(ServerOptions options, Handler handler);
  // Stops everything that still runs (connections past the Shutdown deadline included:
  // their request contexts are cancelled) and joins every thread.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "host:port" as configured.
  std::string Address() const;
  // Binds and listens; after success BoundPort() tells the port (useful with port 0).
  rt::Status Listen();
  std::uint16_t BoundPort() const;
  // Serves until Shutdown; every request context derives from `base`. Always ends with an
  // error: ServerClosed() after Shutdown, else the failure. Listens first when Listen was
  // not called.
  rt::Status Serve(const rt::Context& base);
  // Stops accepting, closes idle connections and waits until active ones are done or `ctx`
  // ends (then returns ctx's error, leaving those connections to the destructor).
  rt::Status Shutdown(const rt::Context& ctx);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
