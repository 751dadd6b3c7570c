#include "cmd/after_registration.hpp"

#include "tools/logging/system_logger.hpp"

namespace cmd {

rt::Status StartAfterRegistration(Components& components, const rt::Context&, std::uint64_t id) {
  const config::Config& cfg = components.Config();
  logging::NewSystemLogger(std::string(config::kServiceName), logging::LevelFromNumber(cfg.Log.Lvl), id,
                           logging::StandardOutputs(cfg.Log.Path));
  return {};
}

}  // namespace cmd
