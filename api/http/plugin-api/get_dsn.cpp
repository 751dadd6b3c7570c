/*
 * Serves get-dsn through the DatabaseInterface capability; GetDsn's response is wrapped explicitly
 * in rt::Result, the type Serve tests for an error.
 */
#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

void Handler::GetDsn(web::Ctx& c) {
  Serve<plugin_use_case::DatabaseInterface, plugin_protocol::GetDSNRequest>(
      c, [](plugin_use_case::DatabaseInterface& uc, const rt::Context& ctx, const plugin_protocol::GetDSNRequest& req) {
        return rt::Result<plugin_protocol::GetDSNResponse>(uc.GetDsn(ctx, req));
      });
}

}  // namespace api::http::plugin_api
