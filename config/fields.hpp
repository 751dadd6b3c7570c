#pragma once
// The key of every configuration field: the name in the file, the base of the environment
// variable and the name in the `echo` dump.
#include <vector>

#include "config/config.hpp"
#include "tools/config-loader/field.hpp"

namespace config {
std::vector<config_loader::Field> Fields(Config& cfg);
}  // namespace config
