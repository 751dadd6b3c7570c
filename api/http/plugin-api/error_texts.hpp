#pragma once
// Error and log texts of the plugin routes.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace api::http::plugin_api::error_texts {

inline constexpr char kWriteChunkFailed[] = "module_api - writeChunk Write failed";
inline constexpr char kLoadDataWriteChunkFailed[] = "plugin_api Handler LoadData writeChunk failed";
inline constexpr char kNegativeLimit[] = "limit must not be negative";
inline constexpr char kClientGone[] = "client gone in middle of stream";
inline constexpr char kLoadQueueClosed[] = "load queue closed";

}  // namespace api::http::plugin_api::error_texts
