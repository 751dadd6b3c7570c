#pragma once
// The platform's base type of a column. The number travels on the wire; ToString gives the
// text form the platform uses in its own logs and caches.
#include <cstdint>
#include <string_view>

namespace plugin_protocol {

enum class ColumnType : std::int64_t {
  String = 0,
  Number = 1,
  Date = 2,
  Boolean = 3,
};

// "int", "timestamp" or "bool"; every other value, including out-of-range ones, is "string".
std::string_view ToString(ColumnType type);

}  // namespace plugin_protocol
