#pragma once
// Error texts of configuration loading.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace config_loader::error_texts {

inline constexpr char kMergeInConfigFailed[] = "tools ConfigEmbedding Init MergeInConfig failed: ";

}  // namespace config_loader::error_texts
