#pragma once
#include <string>
#include <string_view>

namespace types {

// Standard alphabet, with "=" padding.
std::string Base64Encode(std::string_view bytes);

}  // namespace types
