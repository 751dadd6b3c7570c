/*
 * Serves get-columns through Serve with the base Interface group, passing the bound
 * GetColumnsRequest and request context to GetColumns.
 */
#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

void Handler::GetColumns(web::Ctx& c) {
  Serve<plugin_use_case::Interface, plugin_protocol::GetColumnsRequest>(
      c, [](plugin_use_case::Interface& uc, const rt::Context& ctx, const plugin_protocol::GetColumnsRequest& req) {
        return uc.GetColumns(ctx, req);
      });
}

}  // namespace api::http::plugin_api
