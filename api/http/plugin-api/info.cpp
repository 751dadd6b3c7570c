#include "api/http/plugin-api/handler.hpp"

namespace api::http::plugin_api {

// The descriptor: no body is read and the use case never fails.
void Handler::Info(web::Ctx& c) { c.JSON(200, json::Marshal(use_case_->Info(c.Context()))); }

}  // namespace api::http::plugin_api
