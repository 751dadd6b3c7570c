#include "tools/server-errors/service_error.hpp"

namespace server_errors {

std::string ServiceError::Text() const {
  std::string out = "[" + Type + "] - " + Title + ": " + Message;
  if (SourceError) out += ", error: " + SourceError.Message();
  return out;
}

rt::Error ServiceError::ToError() const {
  std::string text = Text();
  return rt::Error::WithPayload(*this, std::move(text));
}

const ServiceError* FindServiceError(const rt::Error& err) { return err.As<ServiceError>(); }

namespace {

rt::Error Make(std::string_view type, std::string title, std::string message, int status, rt::Error source) {
  ServiceError e;
  e.Type = std::string(type);
  e.Title = std::move(title);
  e.Message = std::move(message);
  e.HttpCode = status;
  e.SourceError = std::move(source);
  return e.ToError();
}

}  // namespace

rt::Error BadRequest(std::string message, rt::Error source) {
  return Make(kBadRequest, "Bad request", std::move(message), 400, std::move(source));
}

rt::Error ValidationFailed(const ValidationErrors& errors) {
  ServiceError e;
  e.Type = std::string(kValidationError);
  e.Title = "Validation request error";
  e.Message = "validation error";
  e.HttpCode = 400;
  e.Errors.text = json::Marshal(errors);
  return e.ToError();
}

rt::Error SqlError(std::string message, rt::Error source) {
  return Make(kSqlError, "SQL Error", std::move(message), 422, std::move(source));
}

rt::Error BadGateway(std::string_view service_name, rt::Error source) {
  return Make(kBadGateway, "Bad gateway", std::string(service_name) + " can't be reached", 502, std::move(source));
}

rt::Error PayloadTooLarge(std::string message) {
  return Make(kPayloadTooLarge, "Payload too large", std::move(message), 413, {});
}

}  // namespace server_errors
