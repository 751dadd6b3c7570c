#pragma once
// A field of a configuration record, bound by its key path ("http.port"). The record's current
// value of each field is its default: loading only replaces what the file or environment gives.
#include <atomic>
#include <cstdint>
#include <string>
#include <variant>

namespace config_loader {

// A duration in whole seconds, zero or less meaning none. Loaded as an integer, but refused past
// kMaxDurationSeconds either way: every later step (to milliseconds, to the nanoseconds of a
// clock, added to the clock's present time) then fits without overflow.
struct Seconds {
  std::int64_t* value;
};
// 100 years: the steady clock's nanoseconds reach 292 years, and it counts from boot.
inline constexpr std::int64_t kMaxDurationSeconds = std::int64_t{100} * 365 * 24 * 3600;

using FieldTarget = std::variant<std::string*, bool*, std::int32_t*, std::int64_t*, std::uint32_t*, std::uint64_t*,
                                 std::atomic<std::uint64_t>*, Seconds>;

struct Field {
  std::string key;
  FieldTarget target;
  // Loaded like any other field but never shown in a dump.
  bool secret = false;
};

}  // namespace config_loader
