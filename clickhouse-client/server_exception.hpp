#pragma once
// An exception the server reported over the native protocol. Callers recognise it with
// AsServerException(err) anywhere in an error chain; HTTP errors are plain errors instead.
#include <cstdint>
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
inline rt::Error ServerError(ServerException exception) {
  std::string text = "code: " + std::to_string(exception.code) + ", message: " + exception.message;
  return rt::Error::WithPayload(std::move(exception), std::move(text));
}

inline const ServerException* AsServerException(const rt::Error& error) {
  return error.As<ServerException>();
}

}  // namespace clickhouse_client
