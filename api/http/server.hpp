#pragma once
// The connector's HTTP server: listen address and limits from the configuration, serving the
// router until shut down.
#include <memory>
#include <string>

#include "config/config.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/runtime/context.hpp"
#include "tools/web/engine.hpp"
#include "tools/web/server.hpp"

namespace api::http {

// http.host/http.port, http.read_timeout seconds (0: none), http.max_header_size MiB (0: 1 MiB);
// bodies over the server's limit are answered 413 with the error record. Overload: at most
// http.max_running_requests requests run, http.max_body_memory MiB of bodies are received at
// once (both answered 503 with the error record past it), http.body_stall_timeout and
// http.write_stall_timeout seconds bound a body that stops coming and a client that stops
// reading; the health check and the metrics routes run on a lane of their own.
web::ServerOptions ServerOptionsFrom(const config::Config& cfg);

class HttpServer {
 public:
  HttpServer(const config::Config& cfg, std::shared_ptr<const web::Engine> router,
             std::shared_ptr<logging::CtxLogger> logger = nullptr);

  // "host:port" as configured, e.g. "0.0.0.0:6051".
  const std::string& Address() const { return address_; }
  // Serves with `base` as the base context of every request until Shutdown; logs "HTTP server
  // listening on %s" once listening. Always returns an error wrapped as "HttpServer Start
  // ListenAndServe failed": the bind failure, or web::ServerClosed() after Shutdown.
  rt::Status Start(const rt::Context& base);
  // Stops listening, closes idle connections and waits for active ones until `ctx` ends.
  rt::Status Shutdown(const rt::Context& ctx);
  // The port actually bound (differs from the configured one only for port 0); 0 before Start.
  std::uint16_t BoundPort() const { return server_.BoundPort(); }

 private:
  std::string address_;
  bool port_valid_;
  std::shared_ptr<const web::Engine> router_;
  std::shared_ptr<logging::CtxLogger> logger_;
  web::Server server_;
};

std::unique_ptr<HttpServer> NewServer(const config::Config& cfg, std::shared_ptr<const web::Engine> router);

}  // namespace api::http
