#include "api/http/swagger/handler.hpp"

#include "api/http/swagger/assets.hpp"

namespace api::http::swagger {

void Serve(web::Ctx& c) {
  std::string any = c.Param("any");
  if (any.empty() || any == "/") {
    // The bare folder is what people type; send them to the page.
    std::string location = c.Req().raw_path;
    if (location.empty() || location.back() != '/') location += '/';
    c.Header("Location", location + "index.html");
    c.Data(301, "text/html; charset=utf-8", "<a href=\"index.html\">Moved Permanently</a>.\n\n");
    return;
  }
  std::string_view last = any;
  if (auto slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  for (const auto& asset : Assets()) {
    if (asset.name == last) {
      c.Data(200, asset.content_type, asset.bytes);
      return;
    }
  }
  c.Data(404, "text/plain; charset=utf-8", "Not Found");
}

}  // namespace api::http::swagger
