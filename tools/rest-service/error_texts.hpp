#pragma once
// Error texts of request binding.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace rest_service::error_texts {

inline constexpr char kUnexpectedDataTypes[] = "received unexpected data types";
inline constexpr char kBindSanitizeFailed[] = "rest_service service Bind Sanitize failed";
inline constexpr char kBindValidateFailed[] = "rest_service service Bind Validate failed";
inline constexpr char kBindUriSanitizeFailed[] = "rest_service service BindUri Sanitize failed";
inline constexpr char kBindUriValidateFailed[] = "rest_service service BindUri Validate failed";

}  // namespace rest_service::error_texts
