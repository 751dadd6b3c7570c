#pragma once
// A field of a configuration record, bound by its key path ("http.port"). The record's current
// value of each field is its default: loading only replaces what the file or environment gives.
#include <atomic>
#include <cstdint>
#include <string>
#include <variant>

namespace config_loader {

using FieldTarget = std::variant<std::string*, bool*, std::int32_t*, std::int64_t*, std::uint32_t*, std::uint64_t*,
                                 std::atomic<std::uint64_t>*>;

struct Field {
  std::string key;
  FieldTarget target;
  // Loaded like any other field but never shown in a dump.
  bool secret = false;
};

}  // namespace config_loader
