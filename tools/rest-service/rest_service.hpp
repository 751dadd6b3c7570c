#pragma once
// The REST service every handler is given: binds and checks requests, and turns any error into
// the error answer. Handlers call ResponseError and return.
#include <memory>
#include <string>

#include "tools/json/record.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/rest-service/error_texts.hpp"
#include "tools/rest-service/uri_values.hpp"
#include "tools/runtime/error.hpp"
#include "tools/server-errors/service_error.hpp"
#include "tools/validation-service/field_transformer.hpp"
#include "tools/validation-service/validation_service.hpp"
#include "tools/web/ctx.hpp"

namespace rest_service {

enum class Binding { JSON };

class RestService {
 public:
  // `logger` receives the errors answered as unhandled (the system logger in the service).
  explicit RestService(std::shared_ptr<logging::CtxLogger> logger,
                       std::shared_ptr<validation_service::ValidationService> validation =
                           std::make_shared<validation_service::ValidationService>());

  // Attaches `err` to the request, answers it and stops the handler chain: the ServiceError
  // found in its chain decides the answer; any other error is logged and answered 500.
  void ResponseError(web::Ctx& c, const rt::Error& err) const;

  // Base language of the most preferred entry of Accept-Language; empty when there is none.
  // A malformed header is answered through ResponseError (500) and gives an empty string.
  std::string GetUserLang(web::Ctx& c) const;

  // Decodes the body into `record` (only the first JSON value is read), then transforms and
  // validates it. A body that does not decode is a "bad request" with message
  // "received unexpected data types" and the decoder's error as source.
  template <class T>
  rt::Status Bind(web::Ctx& c, T& record, Binding binding = Binding::JSON) const {
    (void)binding;
    if (auto s = json::Unmarshal(c.Body(), record); !s) {
      return rt::Fail(server_errors::BadRequest(error_texts::kUnexpectedDataTypes, s.error()));
    }
    return SanitizeAndValidate(c.Context(), record, error_texts::kBindSanitizeFailed, error_texts::kBindValidateFailed);
  }

  // Fills the fields that declare a uri name from the route's path parameters (descending
  // into nested records), then transforms and validates the record.
  template <class T>
  rt::Status BindUri(web::Ctx& c, T& record) const {
    if (auto s = BindUriFields(c, record); !s) {
      return rt::Fail(server_errors::BadRequest(error_texts::kUnexpectedDataTypes, s.error()));
    }
    return SanitizeAndValidate(c.Context(), record, error_texts::kBindUriSanitizeFailed,
                               error_texts::kBindUriValidateFailed);
  }

  template <class T>
  rt::Status Sanitize(const rt::Context&, T& record) const {
    if (auto s = validation_service::Sanitize(record); !s) {
      return rt::Fail(server_errors::BadRequest(s.error().Message(), s.error()));
    }
    return {};
  }
  template <class T>
  rt::Status Validate(const rt::Context& ctx, const T& record) const {
    return validation_->Validate(ctx, record);
  }
  template <class T>
  rt::Status ValidateVar(const rt::Context& ctx, const T& value, std::string_view rules) const {
    return validation_->ValidateVar(ctx, value, rules);
  }
  template <json::Record T>
  void RegisterStructValidation(validation_service::Validator::StructRule<T> rule) {
    validation_->RegisterStructValidation<T>(std::move(rule));
  }

 private:
  template <class T>
  rt::Status SanitizeAndValidate(const rt::Context& ctx, T& record, const char* sanitize_wrap,
                                 const char* validate_wrap) const {
    if (auto s = Sanitize(ctx, record); !s) return rt::Fail(rt::Error::Wrap(s.error(), sanitize_wrap));
    if (auto s = Validate(ctx, record); !s) return rt::Fail(rt::Error::Wrap(s.error(), validate_wrap));
    return {};
  }

  template <class T>
  static rt::Status BindUriFields(const web::Ctx& c, T& record) {
    rt::Status status;
    if constexpr (json::Record<T>) {
      json::VisitFields(record, [&](const auto& decl, auto& m) {
        using M = std::remove_cvref_t<decltype(m)>;
        if (!status) return;
        if (!decl.uri.empty()) {
          if constexpr (requires { ParseUriText(std::string_view{}, m); }) {
            for (const auto& p : c.Params()) {
              if (p.key == decl.uri) {
                status = ParseUriText(p.value, m);
                break;
              }
            }
          } else {
            status = rt::Fail("unsupported path parameter type of field " + std::string(decl.name));
          }
        } else if constexpr (json::Record<M>) {
          status = BindUriFields(c, m);
        }
      });
    }
    return status;
  }

  std::shared_ptr<logging::CtxLogger> logger_;
  std::shared_ptr<validation_service::ValidationService> validation_;
};

}  // namespace rest_service
