#pragma once
// Error texts of the logger outputs.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace logging::error_texts {

inline constexpr char kLineOutputFormatFailed[] = "logs LineOutput Fire Format failed";
inline constexpr char kFireHookFailed[] = "Failed to fire hook: ";
inline constexpr char kRabbitmqHookFormatFailed[] = "logs RabbitmqHook Fire Format failed";
inline constexpr char kRabbitmqHookPublishFailed[] = "logs RabbitmqHook Fire Publish failed";
// Our own: the broker copies of records that the shipping queue had no room for.
inline constexpr char kShippingDroppedFormat[] =
    "logs RabbitmqHook dropped %llu log records while the broker could not be reached: the shipping queue was full; "
    "the log file and standard output hold them";

}  // namespace logging::error_texts
