#include "internal/plugin-use-case/column_number_mismatch_error.hpp"

namespace plugin_use_case {

std::string ColumnNumberMismatchError::Text() const {
  return "got row with " + std::to_string(NumOfColumnsActual) + " columns, but expected " +
         std::to_string(NumOfColumnsExpected);
}

rt::Error ColumnNumberMismatchError::ToError() const { return rt::Error::WithPayload(*this, Text()); }

}  // namespace plugin_use_case
