#pragma once
// The error record written to clients, and how an error becomes one.
#include <string>

#include "tools/json/record.hpp"
#include "tools/runtime/error.hpp"

namespace server_errors {

struct ResponseError {
  std::string code;
  int httpCode = 0;
  std::string title;
  std::string message;
  std::string error;        // left out when empty
  json::RawMessage errors;  // left out when absent
  std::string traceID;
  static constexpr std::string_view kJsonName = "ResponseError";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("code", &ResponseError::code), json::Field("httpCode", &ResponseError::httpCode),
                        json::Field("title", &ResponseError::title), json::Field("message", &ResponseError::message),
                        json::Field("error", &ResponseError::error).OmitEmpty(),
                        json::Field("errors", &ResponseError::errors).OmitEmpty(),
                        json::Field("traceID", &ResponseError::traceID));
  }
};

// The answer for `err`: built from the first ServiceError in its chain, or the generic 500
// ("Unhandled error", "internal server error") when there is none. `handled` tells which.
struct ErrorAnswer {
  ResponseError body;
  bool handled = false;
};
ErrorAnswer AnswerFor(const rt::Error& err, std::string trace_id);

}  // namespace server_errors
