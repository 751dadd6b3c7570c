#pragma once
// Error and log texts of the commands and of termination.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace cmd::error_texts {

inline constexpr char kStartHttpServerFailed[] = "cmd startHttpServer Start failed";
inline constexpr char kRunWaitFailedFormat[] = "cmd - Run Wait failed: %s";
inline constexpr char kDeclareComponentsFailed[] = "cmd Run declare components failed: ";
inline constexpr char kConfigUnmarshalFailed[] = "tools ConfigEmbedding Init Unmarshal failed: ";
inline constexpr char kTerminationTimedOut[] = "termination timed out after ";
inline constexpr char kHookTimedOut[] = "registered hook timed out after ";
inline constexpr char kHookPanicked[] = "registered hook panicked after ";
inline constexpr char kHookFinished[] = "registered hook finished termination in ";

}  // namespace cmd::error_texts
