#pragma once
// Texts of the backoff.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace backoff::error_texts {

inline constexpr char kRetryingInFormat[] = "Retrying in %s\n";
inline constexpr char kDoneFailed[] = "tools sigmoidBackoff BackoffRetry Done failed";

}  // namespace backoff::error_texts
