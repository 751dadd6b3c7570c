#pragma once
// Error texts of the request logger.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace middleware::error_texts {

inline constexpr char kBodyWriterWriteFailed[] = "tools module BodyWriter Write Write failed";

}  // namespace middleware::error_texts
