/*
 * Wraps a native server exception as an error with readable text, and finds a server error code in
 * an error whichever transport reported it.
 */
#include "clickhouse-client/core/server_exception.hpp"

#include <utility>

namespace clickhouse_client {

rt::Error ServerError(ServerException exception) {
  std::string text = "code: " + std::to_string(exception.code) + ", message: " + exception.message;
  return rt::Error::WithPayload(std::move(exception), std::move(text));
}

std::optional<std::int32_t> ServerErrorCode(const rt::Error& error) {
  if (const auto* exception = error.As<ServerException>()) return exception->code;
  if (const auto* http = error.As<HttpErrorCode>()) return http->code;
  return std::nullopt;
}

}  // namespace clickhouse_client
