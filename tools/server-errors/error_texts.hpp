#pragma once
// Texts of the error answers: kinds, titles and fixed messages.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace server_errors::error_texts {

inline constexpr char kBadRequestKind[] = "bad request";
inline constexpr char kValidationErrorKind[] = "validation error";
inline constexpr char kSqlErrorKind[] = "sql error";
inline constexpr char kBadGatewayKind[] = "bad gateway";
inline constexpr char kPayloadTooLargeKind[] = "payload too large";
inline constexpr char kServiceUnavailableKind[] = "service unavailable";

inline constexpr char kBadRequestTitle[] = "Bad request";
inline constexpr char kValidationTitle[] = "Validation request error";
inline constexpr char kValidationMessage[] = "validation error";
inline constexpr char kSqlErrorTitle[] = "SQL Error";
inline constexpr char kBadGatewayTitle[] = "Bad gateway";
inline constexpr char kCannotBeReached[] = " can't be reached";
inline constexpr char kPayloadTooLargeTitle[] = "Payload too large";
inline constexpr char kServiceUnavailableTitle[] = "Service unavailable";

inline constexpr char kUnhandledTitle[] = "Unhandled error";
inline constexpr char kInternalServerError[] = "internal server error";

}  // namespace server_errors::error_texts
