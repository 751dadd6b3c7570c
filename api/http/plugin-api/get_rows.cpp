/*
 * Serves get-rows: Serve checks the TabularSourceInterface capability, binds a GetRowsRequest and
 * answers the page that GetRows returns.
 */
#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

void Handler::GetRows(web::Ctx& c) {
  Serve<plugin_use_case::TabularSourceInterface, plugin_protocol::GetRowsRequest>(
      c, [](plugin_use_case::TabularSourceInterface& uc, const rt::Context& ctx,
            const plugin_protocol::GetRowsRequest& req) { return uc.GetRows(ctx, req); });
}

}  // namespace api::http::plugin_api
