/*
 * Routes table-list requests through Serve, whose lambda hands the TableListRequest and context to
 * the DatabaseInterface use case's TableList.
 */
#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

void Handler::TableList(web::Ctx& c) {
  Serve<plugin_use_case::DatabaseInterface, plugin_protocol::TableListRequest>(
      c, [](plugin_use_case::DatabaseInterface& uc, const rt::Context& ctx,
            const plugin_protocol::TableListRequest& req) { return uc.TableList(ctx, req); });
}

}  // namespace api::http::plugin_api
