/*
 * Implements RestService's error answering and the Accept-Language lookup built on it. GetUserLang
 * parses the joined header lines and, when parsing fails, answers through ResponseError.
 */
#include "tools/rest-service/rest_service.hpp"

#include "tools/rest-service/accept_language.hpp"
#include "tools/server-errors/response_error.hpp"
#include "tools/telemetry/span.hpp"

namespace rest_service {

RestService::RestService(std::shared_ptr<logging::CtxLogger> logger,
                         std::shared_ptr<validation_service::ValidationService> validation)
    : logger_(logger ? std::move(logger) : logging::DefaultLogger()), validation_(std::move(validation)) {}

void RestService::ResponseError(web::Ctx& c, const rt::Error& err) const {
  c.Error(err);
  auto answer = server_errors::AnswerFor(err, telemetry::TraceIdOf(c.Context()));
  // Only errors that AnswerFor leaves unhandled are logged here; an empty error value is logged as
  // "<nil>".
  if (!answer.handled) logger_->ErrorlnWithCtx(c.Context(), err ? err.Message() : std::string("<nil>"));
  c.AbortWithJSON(answer.body.httpCode, json::Marshal(answer.body));
}

std::string RestService::GetUserLang(web::Ctx& c) const {
  // A list header may arrive split over several field lines; together they are one list.
  std::string header;
  for (std::string_view line : c.Req().headers.Values("Accept-Language")) {
    // Field lines are joined with commas, so "de;q=0.5" and "fr;q=0.9" become one list and fr
    // wins.
    if (!header.empty()) header += ',';
    header += line;
  }
  auto langs = ParseAcceptLanguage(header);
  if (!langs) {
    ResponseError(c, langs.error());
    // The error answer is already written at this point; callers tell this empty string from an
    // absent header by whether the response was written.
    return {};
  }
  if (langs->empty()) return {};
  return BaseLanguage(langs->front().tag);
}

}  // namespace rest_service
