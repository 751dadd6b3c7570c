#pragma once
// Error and log texts of the export and archive routes.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace api::http::export_api::error_texts {

inline constexpr char kInvalidJsonFormat[] = "invalid json format";
inline constexpr char kColumnsMismatch[] = "num of expected and actual columns mismatch";
inline constexpr char kArchiveNotExist[] = "archive with provided id not exist or in use";
inline constexpr char kRowsDecodeFailed[] = "plugin_api - getRowsChan Decode failed";
inline constexpr char kCopyFailed[] = "plugin_api Export Copy failed: %s";
inline constexpr char kCloseFailed[] = "plugin_api Export Close failed: %s";
inline constexpr char kNoStream[] = "plugin_api Export: the use case returned no stream";

}  // namespace api::http::export_api::error_texts
