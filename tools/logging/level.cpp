/*
 * Maps each level to its lower-case name; a value beyond trace, which LevelFromNumber can produce,
 * leaves the switch and gets "unknown".
 */
#include "tools/logging/level.hpp"

namespace logging {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Panic:
      return "panic";
    case Level::Fatal:
      return "fatal";
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
    case Level::Trace:
      return "trace";
  }
  return "unknown";
}

}  // namespace logging
