#pragma once
#include <string>
#include <string_view>

namespace plugin_protocol {

// Standard alphabet, with "=" padding.
std::string Base64Encode(std::string_view bytes);

}  // namespace plugin_protocol
