#pragma once
// An exception the server reported over the native protocol. Callers recognise it with
// AsServerException(err) anywhere in an error chain; HTTP errors are plain errors instead.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/runtime/error.hpp"

namespace clickhouse_client {

struct ServerException {
  std::int32_t code = 0;
  std::string name;     // "DB::Exception"
  std::string message;  // the server's text, as sent
  std::string stack_trace;
  std::vector<ServerException> nested;  // the causes the server sent after this one, in order
};

// An error whose text is "code: <code>, message: <message>" and that carries the exception.
rt::Error ServerError(ServerException exception);

inline const ServerException* AsServerException(const rt::Error& error) { return error.As<ServerException>(); }

// The code an HTTP error answer starts with ("Code: 164, ..."). It rides beside the server's
// text rather than making the error a ServerException: over HTTP a server error stays a plain
// error, while callers that must react to a particular code need not read the text again.
struct HttpErrorCode {
  std::int32_t code = 0;
};

// The server's error code anywhere in the chain, whichever transport reported it.
std::optional<std::int32_t> ServerErrorCode(const rt::Error& error);

// Codes a caller reacts to (ClickHouse's src/Common/ErrorCodes.cpp).
namespace error_codes {
inline constexpr std::int32_t kReadonly = 164;                    // a setting changed under readonly = 1
inline constexpr std::int32_t kSettingConstraintViolation = 452;  // outside the profile's constraints
}  // namespace error_codes

}  // namespace clickhouse_client
