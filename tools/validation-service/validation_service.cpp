/*
 * Turns the validator's failure list into a single validation-error status; an empty list is
 * success.
 */
#include "tools/validation-service/validation_service.hpp"

#include "tools/server-errors/service_error.hpp"

namespace validation_service {

rt::Status ValidationService::ToStatus(const std::vector<Failure>& failures) {
  if (failures.empty()) return {};
  server_errors::ValidationErrors fields;
  // Keyed assignment lets a later failure for a key replace an earlier one.
  for (const auto& f : failures) fields[f.key] = {f.key, f.tag, f.param};
  return rt::Fail(server_errors::ValidationFailed(fields));
}

}  // namespace validation_service
