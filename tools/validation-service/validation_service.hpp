#pragma once
// The validation service given to every handler: runs the validator and turns its failures
// into the "validation error" ServiceError, one entry per failed field.
#include <string_view>
#include <vector>

#include "tools/runtime/context.hpp"
#include "tools/validation-service/validator.hpp"

namespace validation_service {

class ValidationService {
 public:
  // Values that are not records are not validated (nothing is returned for them).
  template <class T>
  rt::Status Validate(const rt::Context& ctx, const T& record) const {
    return ToStatus(validator_.Check(ctx, record));
  }
  template <class T>
  rt::Status ValidateVar(const rt::Context& ctx, const T& value, std::string_view rules) const {
    return ToStatus(validator_.CheckVar(ctx, value, rules));
  }
  template <json::Record T>
  void RegisterStructValidation(Validator::StructRule<T> rule) {
    validator_.RegisterStructValidation<T>(std::move(rule));
  }

  // Failures as the "validation error" ServiceError (a later failure under the same key
  // replaces an earlier one); nothing when there are none.
  static rt::Status ToStatus(const std::vector<Failure>& failures);

 private:
  Validator validator_;
};

}  // namespace validation_service
