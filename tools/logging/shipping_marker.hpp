#pragma once
// A context marker for records that must not be shipped to the broker: the log publisher logs
// with a context that carries it, so what it logs while publishing does not loop back into it.
// File and standard output ignore the marker.
#include "tools/runtime/context.hpp"

namespace logging {

// The key "log.context.logs.disable", of a type private to the logger.
const void* LogsDisableKey();
rt::Context WithLogsDisabled(const rt::Context& ctx);
bool LogsDisabled(const rt::Context& ctx);

}  // namespace logging
