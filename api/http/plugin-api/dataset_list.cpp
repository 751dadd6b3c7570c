/*
 * Serves the dataset-list route: Serve checks the ApiInterfaceList capability, binds a
 * DatasetListRequest and answers what DatasetList returns.
 */
#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

void Handler::DatasetList(web::Ctx& c) {
  Serve<plugin_use_case::ApiInterfaceList, plugin_protocol::DatasetListRequest>(
      c, [](plugin_use_case::ApiInterfaceList& uc, const rt::Context& ctx,
            const plugin_protocol::DatasetListRequest& req) { return uc.DatasetList(ctx, req); });
}

}  // namespace api::http::plugin_api
