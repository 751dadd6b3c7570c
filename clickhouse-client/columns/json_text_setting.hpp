#pragma once
// JSON columns are read only as text (JsonTextColumn), which servers send when the query sets
// output_format_native_write_json_as_string=1. The setting exists from 24.10 (PR #70312; over
// the native protocol it takes effect from the 24.10 patch releases that carry PR #73179);
// older servers refuse an unknown setting outright, so it is sent only to servers that have it.
// A login that may not change settings (readonly = 1, or a profile's constraints) refuses it
// too: the query is then run again without it, and a JSON column in its result fails with the
// column's own error instead of the whole query failing.
#include <cstdint>
#include <string_view>

namespace clickhouse_client::columns {

inline constexpr std::string_view kJsonAsTextSetting = "output_format_native_write_json_as_string";

inline bool ServerHasJsonAsText(std::uint64_t major, std::uint64_t minor) {
  return major > 24 || (major == 24 && minor >= 10);
}

// Whether a server error refuses the setting: READONLY (164) and SETTING_CONSTRAINT_VIOLATION
// (452) name the setting they refuse.
inline bool RefusesJsonAsText(std::int64_t code, std::string_view message) {
  return (code == 164 || code == 452) && message.find(kJsonAsTextSetting) != std::string_view::npos;
}

}  // namespace clickhouse_client::columns
