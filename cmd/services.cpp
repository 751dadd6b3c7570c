#include "cmd/services.hpp"

namespace cmd {

// Each task comes with its termination hook: the HTTP server (hook "httpServer", order 2,
// 10 s) is added here once the server exists.
std::vector<SupervisedTask> DeclareTasks(const config::Config& /*cfg*/) { return {}; }

}  // namespace cmd
