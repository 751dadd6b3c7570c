#pragma once
// Files of the API page, embedded into the program at build time.
#include <string_view>
#include <vector>

namespace api::http::swagger {

struct Asset {
  std::string_view name;  // last path element, e.g. "swagger-ui.css"
  std::string_view content_type;
  std::string_view bytes;
};

const std::vector<Asset>& Assets();

}  // namespace api::http::swagger
