/*
 * Serves the dataset-table route: Serve checks the ApiInterfaceTable capability, binds a
 * DatasetTableRequest and answers what DatasetTable returns.
 */
#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

void Handler::DatasetTable(web::Ctx& c) {
  Serve<plugin_use_case::ApiInterfaceTable, plugin_protocol::DatasetTableRequest>(
      c, [](plugin_use_case::ApiInterfaceTable& uc, const rt::Context& ctx,
            const plugin_protocol::DatasetTableRequest& req) { return uc.DatasetTable(ctx, req); });
}

}  // namespace api::http::plugin_api
