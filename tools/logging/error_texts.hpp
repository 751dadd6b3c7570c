#pragma once
// Error texts of the logger outputs.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace logging::error_texts {

inline constexpr char kLineOutputFormatFailed[] = "logs LineOutput Fire Format failed";
inline constexpr char kFireHookFailed[] = "Failed to fire hook: ";

}  // namespace logging::error_texts
