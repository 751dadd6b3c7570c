#pragma once
// The body of GET /api/module/v1/config: the live record as compact JSON, without the broker
// password. Its keys and their order are the endpoint names of the field table; fields without
// one are left out.
#include <string>

#include "config/config.hpp"
#include "tools/json/record.hpp"

namespace config {

// The live record as the endpoint shows it; json::Marshal writes it.
struct EndpointView {
  const Config& cfg;
};

std::string EndpointJson(const Config& cfg);

}  // namespace config

template <>
struct json::Codec<config::EndpointView> {
  static void Write(Writer& w, const config::EndpointView& view);
};
