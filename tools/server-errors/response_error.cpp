/*
 * Turns any error into the record written to the client, taking its fields from a ServiceError in
 * the chain or falling back to a fixed 500.
 */
#include "tools/server-errors/response_error.hpp"

#include "tools/server-errors/error_texts.hpp"
#include "tools/server-errors/service_error.hpp"

namespace server_errors {

ErrorAnswer AnswerFor(const rt::Error& err, std::string trace_id) {
  ErrorAnswer a;
  a.body.traceID = std::move(trace_id);
  if (const ServiceError* se = FindServiceError(err)) {
    a.handled = true;
    a.body.code = std::string(ToString(se->Type));
    a.body.httpCode = se->HttpCode;
    a.body.title = se->Title;
    a.body.message = se->Message;
    // Without a source this stays empty, so the field is left out of the JSON.
    if (se->SourceError) a.body.error = se->SourceError.Message();
    a.body.errors = se->Errors;
    return a;
  }
  a.body.httpCode = 500;
  a.body.title = error_texts::kUnhandledTitle;
  a.body.message = error_texts::kInternalServerError;
  return a;
}

}  // namespace server_errors
