#pragma once
// Serves the requests of one accepted connection, one after the other (keep-alive).
#include <atomic>
#include <string>

#include "tools/runtime/context.hpp"
#include "tools/web/ctx.hpp"
#include "tools/web/disconnect_watcher.hpp"
#include "tools/web/server.hpp"

namespace web::detail {

struct ConnectionEnv {
  const ServerOptions* options;
  const Handler* handler;
  DisconnectWatcher* watcher;
  int kill_fd;            // readable when every connection must stop now
  int shutdown_fd;        // readable once the server shuts down: idle connections close
  const std::atomic<bool>* shutting_down;
};

// Takes ownership of `fd` (non-blocking) and closes it before returning. `base` is the
// context every request of the connection derives from.
void ServeConnection(int fd, std::string peer, const rt::Context& base, const ConnectionEnv& env);

}  // namespace web::detail
