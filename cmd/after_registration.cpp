/*
 * Re-initialises the system logger with the registration id. It first fetches the broker
 * connection and returns that fetch's error as its own. Otherwise it passes the configured log
 * path and level, the connection, the id and the shared dropped-line counter.
 */
#include "cmd/after_registration.hpp"

#include "tools/logging/system_logger.hpp"
#include "tools/remote/logs-producer/initialize.hpp"

namespace cmd {

rt::Status StartAfterRegistration(Components& components, const rt::Context& ctx, std::uint64_t id) {
  const config::Config& cfg = components.Config();
  auto conn = components.Rabbit(ctx);
  if (!conn) return rt::Fail(conn.error());
  return logs_producer::InitializeSystemLogger(cfg.Log.Path, std::string(config::kServiceName),
                                               logging::LevelFromNumber(cfg.Log.Lvl), *conn, id,
                                               components.ShippingDropped()->CountingInto());
}

}  // namespace cmd
