#pragma once
// The outermost middleware: continues the caller's trace (W3C headers) or the base context's
// span, and wraps the whole chain in one server span named after the matched route.
#include <string>

#include "tools/web/ctx.hpp"

namespace api::http::middlewares {

web::Handler Tracing(std::string service_name);

}  // namespace api::http::middlewares
