/*
 * Returns the value of the first exact name match, or an empty string when nothing matches or the
 * fields are absent.
 */
#include "tools/plugin-protocol/field_value.hpp"

namespace plugin_protocol {

std::string FieldByName(const FieldValues& fields, std::string_view name) {
  if (!fields) return {};
  for (const FieldValue& f : *fields) {
    if (f.name == name) return f.value;
  }
  return {};
}

}  // namespace plugin_protocol
