#pragma once
// Log levels numbered as the configuration value log.lvl gives them: a record is produced when
// its number is at most the configured one.
#include <cstdint>
#include <string_view>

namespace logging {

enum class Level : std::uint32_t { Panic = 0, Fatal, Error, Warning, Info, Debug, Trace };

// "panic" ... "trace"; "unknown" for numbers beyond trace.
std::string_view LevelName(Level level);

// Any configured number is accepted: numbers beyond trace let every record through.
constexpr Level LevelFromNumber(std::uint32_t n) { return static_cast<Level>(n); }

constexpr bool LevelEnabled(Level record, Level configured) {
  return static_cast<std::uint32_t>(record) <= static_cast<std::uint32_t>(configured);
}

}  // namespace logging
