#pragma once
// Settings of one build. A build starts from the defaults and applies the caller's option
// functions in order.
#include <functional>
#include <string>

namespace cache_connector::common {

struct BuildOptions {
  std::string TextType = "TEXT";  // cast applied to the column of a LIKE-family filter
  std::string DateType = "DATE";  // cast applied to the column of a filter whose value is a date
  std::string ParseDateExpr;      // date-time parsing template; empty: no special treatment
};

using BuildOption = std::function<void(BuildOptions&)>;

}  // namespace cache_connector::common
