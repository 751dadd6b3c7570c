#include "api/http/plugin-api/handler.hpp"

namespace plugin_api {

void Handler::GetDsn(web::Ctx& c) {
  Serve<plugin_use_case::DatabaseInterface, plugin_client::GetDSNRequest>(
      c, [](plugin_use_case::DatabaseInterface& uc, const rt::Context&, const plugin_client::GetDSNRequest& req) {
        return rt::Result<plugin_client::GetDSNResponse>(uc.GetDsn(req));
      });
}

}  // namespace plugin_api
