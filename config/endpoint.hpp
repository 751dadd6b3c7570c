#pragma once
// The body of GET /api/module/v1/config: the live record as compact JSON, without the broker
// password. Its keys and their order are the endpoint names of the field table; fields without
// one are left out.
#include <string>

#include "config/config.hpp"

namespace config {
std::string EndpointJson(const Config& cfg);
}  // namespace config
