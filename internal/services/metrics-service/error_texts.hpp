#pragma once
// Error and log texts of the process statistics service.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written.

namespace metrics_service::error_texts {

inline constexpr char kNewServiceFailed[] = "metrics_service NewService NewProcess failed: %s";
inline constexpr char kDoStatsNewProcessFailed[] = "metrics_service Service DoStats NewProcess failed";
inline constexpr char kPercentFailed[] = "metrics_service Service DoStats selfProcessInfo.Percent failed: %s";
inline constexpr char kMemoryPercentFailed[] =
    "metrics_service Service DoStats selfProcessInfo.MemoryPercent failed: %s";

}  // namespace metrics_service::error_texts
