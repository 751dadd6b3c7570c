#pragma once
// The error value that knows its HTTP answer. It travels as the payload of an rt::Error, so it
// survives any number of wraps on its way up and is found again with FindServiceError().
#include <map>
#include <string>
#include <string_view>

#include "tools/json/record.hpp"
#include "tools/runtime/error.hpp"

namespace server_errors {

// Machine-readable kind of an error answer.
enum class ServiceErrorType { BadRequest, ValidationError, SqlError, BadGateway, PayloadTooLarge, ServiceUnavailable };

// The kind as written in answers and texts ("bad request", ...).
std::string_view ToString(ServiceErrorType type);

struct ServiceError {
  ServiceErrorType Type = ServiceErrorType::BadRequest;
  std::string Title;
  std::string Message;
  int HttpCode = 0;
  rt::Error SourceError;  // may be empty
  // Details as JSON text; absent when there are none.
  json::RawMessage Errors;

  // "[Type] - Title: Message, error: source" (without the last part when there is no source).
  std::string Text() const;
  // The error value carrying this ServiceError; its text is Text().
  rt::Error ToError() const;
};

// The first ServiceError in `err` or its chain of causes, or nullptr.
const ServiceError* FindServiceError(const rt::Error& err);

// One failed validation rule; filed under its Namespace, which is not written.
struct ValidationErrorField {
  std::string Namespace;
  std::string Key;
  std::string Condition;
  static constexpr std::string_view kJsonName = "ValidationErrorField";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("-", &ValidationErrorField::Namespace).Name("Namespace"),
                        json::Field("key", &ValidationErrorField::Key).Name("Key"),
                        json::Field("condition", &ValidationErrorField::Condition).Name("Condition"));
  }
  friend bool operator==(const ValidationErrorField&, const ValidationErrorField&) = default;
};
using ValidationErrors = std::map<std::string, ValidationErrorField>;

// The kinds of the system (texts and statuses are fixed by the protocol).
rt::Error BadRequest(std::string message, rt::Error source = {});
rt::Error ValidationFailed(const ValidationErrors& errors);
rt::Error SqlError(std::string message, rt::Error source = {});
// "<service_name> can't be reached"
rt::Error BadGateway(std::string_view service_name, rt::Error source = {});
// A request body over the server's limit (413).
rt::Error PayloadTooLarge(std::string message);
// The server is at a limit of what it takes on at once (503); `message` says which.
rt::Error ServiceUnavailable(std::string message);

}  // namespace server_errors
