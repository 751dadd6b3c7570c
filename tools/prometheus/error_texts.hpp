#pragma once
// Error texts of the metrics registry and exposition.

namespace prometheus::error_texts {

inline constexpr char kAlreadyRegistered[] = "prometheus Registry Register: a family is already registered as ";
inline constexpr char kCollectFailed[] = "prometheus Registry Gather Collect failed";
inline constexpr char kDuplicateLabel[] = "prometheus Registry Gather: a series names a label twice: ";
inline constexpr char kInvalidLabel[] = "prometheus Registry Gather: invalid label name ";

}  // namespace prometheus::error_texts
