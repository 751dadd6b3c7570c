/*
 * Marks a context by storing true under the address of a file-local object; LogsDisabled only
 * checks that some value is stored there.
 */
#include "tools/logging/shipping_marker.hpp"

namespace logging {
namespace {

struct LogsDisableKeyType {
  const char* name;
};
constexpr LogsDisableKeyType kLogsDisableKey{"log.context.logs.disable"};

}  // namespace

const void* LogsDisableKey() { return &kLogsDisableKey; }

rt::Context WithLogsDisabled(const rt::Context& ctx) { return rt::WithValue(ctx, LogsDisableKey(), true); }

bool LogsDisabled(const rt::Context& ctx) { return ctx.Value(LogsDisableKey()) != nullptr; }

}  // namespace logging
