/*
 * Builds the service's typed errors: each constructor fills a ServiceError with its kind, title,
 * message and HTTP status, then ToError stores it as the payload of an rt::Error whose text is
 * Text(), so FindServiceError can find it again through any wrapping.
 */
#include "tools/server-errors/service_error.hpp"

#include "tools/server-errors/error_texts.hpp"

namespace server_errors {

std::string_view ToString(ServiceErrorType type) {
  switch (type) {
    case ServiceErrorType::BadRequest:
      return error_texts::kBadRequestKind;
    case ServiceErrorType::ValidationError:
      return error_texts::kValidationErrorKind;
    case ServiceErrorType::SqlError:
      return error_texts::kSqlErrorKind;
    case ServiceErrorType::BadGateway:
      return error_texts::kBadGatewayKind;
    case ServiceErrorType::PayloadTooLarge:
      return error_texts::kPayloadTooLargeKind;
    case ServiceErrorType::ServiceUnavailable:
      return error_texts::kServiceUnavailableKind;
  }
  // Reached only for a value outside the listed kinds, which then reads as bad request.
  return error_texts::kBadRequestKind;
}

std::string ServiceError::Text() const {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "[" + std::string(...).
  std::string out = "[";
  out += ToString(Type);
  // For example, a bad request with message "x" and source "eof" reads "[bad request] - Bad
  // request: x, error: eof".
  out += "] - " + Title + ": " + Message;
  if (SourceError) out += ", error: " + SourceError.Message();
  return out;
}

rt::Error ServiceError::ToError() const {
  std::string text = Text();
  // The ServiceError is kept whole as the payload, so AnswerFor reads its fields rather than
  // parsing the text.
  return rt::Error::WithPayload(*this, std::move(text));
}

const ServiceError* FindServiceError(const rt::Error& err) { return err.As<ServiceError>(); }

namespace {

rt::Error Make(ServiceErrorType type, std::string title, std::string message, int status, rt::Error source) {
  ServiceError e;
  e.Type = type;
  e.Title = std::move(title);
  e.Message = std::move(message);
  e.HttpCode = status;
  e.SourceError = std::move(source);
  return e.ToError();
}

}  // namespace

rt::Error BadRequest(std::string message, rt::Error source) {
  return Make(ServiceErrorType::BadRequest, error_texts::kBadRequestTitle, std::move(message), 400, std::move(source));
}

rt::Error ValidationFailed(const ValidationErrors& errors) {
  ServiceError e;
  e.Type = ServiceErrorType::ValidationError;
  e.Title = error_texts::kValidationTitle;
  e.Message = error_texts::kValidationMessage;
  e.HttpCode = 400;
  // Validation errors carry no source; their details go to the errors field as JSON text.
  e.Errors.text = json::Marshal(errors);
  return e.ToError();
}

rt::Error SqlError(std::string message, rt::Error source) {
  return Make(ServiceErrorType::SqlError, error_texts::kSqlErrorTitle, std::move(message), 422, std::move(source));
}

rt::Error BadGateway(std::string_view service_name, rt::Error source) {
  // The message is the service name followed by " can't be reached", e.g. "billing can't be
  // reached".
  return Make(ServiceErrorType::BadGateway, error_texts::kBadGatewayTitle,
              std::string(service_name) + error_texts::kCannotBeReached, 502, std::move(source));
}

rt::Error PayloadTooLarge(std::string message) {
  // No source for this kind or for ServiceUnavailable, so their Text has no error part.
  return Make(ServiceErrorType::PayloadTooLarge, error_texts::kPayloadTooLargeTitle, std::move(message), 413, {});
}

rt::Error ServiceUnavailable(std::string message) {
  return Make(ServiceErrorType::ServiceUnavailable, error_texts::kServiceUnavailableTitle, std::move(message), 503, {});
}

}  // namespace server_errors
