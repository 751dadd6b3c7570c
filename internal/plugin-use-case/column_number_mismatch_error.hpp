#pragma once
// A row whose number of values differs from the number of columns it is declared with.
#include <cstdint>
#include <string>

#include "tools/runtime/error.hpp"

namespace plugin_use_case {

struct ColumnNumberMismatchError {
  std::int64_t NumOfColumnsExpected = 0;
  std::int64_t NumOfColumnsActual = 0;

  // "got row with <actual> columns, but expected <expected>"
  std::string Text() const;
  // The error carrying this record as its payload (found with As<ColumnNumberMismatchError>()).
  rt::Error ToError() const;
};

}  // namespace plugin_use_case
