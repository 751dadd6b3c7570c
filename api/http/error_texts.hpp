#pragma once
// Error texts of the HTTP server.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace api::http::error_texts {

inline constexpr char kStartFailed[] = "HttpServer Start ListenAndServe failed";

}  // namespace api::http::error_texts
