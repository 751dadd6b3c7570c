#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

// Success is an empty 200 answer without a content type.
void Handler::CheckConnection(web::Ctx& c) {
  plugin_protocol::ConnectRequest req;
  if (auto st = rest_->Bind(c, req); !st) {
    rest_->ResponseError(c, st.error());
    return;
  }
  if (auto st = use_case_->CheckConnection(c.Context(), req); !st) {
    rest_->ResponseError(c, st.error());
    return;
  }
  c.Status(200);
}

}  // namespace api::http::plugin_api
