#pragma once
// GET /swagger/*any: the API description (doc.json), its browser page (index.html) and the
// page's static files, chosen by the last element of the path; anything else is 404.
#include "tools/web/ctx.hpp"

namespace api::http::swagger {

// The route's path parameter is named "any".
void Serve(web::Ctx& c);

}  // namespace api::http::swagger
