#pragma once
// How a plain (unquoted) YAML scalar reads: null, boolean, integer, float or text. Shared by
// the reader and by the dump, which quotes any text that would otherwise read as another type.
#include <string_view>

#include "tools/config-loader/value.hpp"

namespace config_loader {
Value ResolvePlainYamlScalar(std::string_view text);
}  // namespace config_loader
