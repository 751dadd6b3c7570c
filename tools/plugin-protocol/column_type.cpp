/*
 * Maps each column base type to the platform's text name, falling back to "string" for String and
 * any unknown value.
 */
#include "tools/plugin-protocol/column_type.hpp"

namespace plugin_protocol {

std::string_view ToString(ColumnType type) {
  switch (type) {
    case ColumnType::Number:
      return "int";
    case ColumnType::Date:
      return "timestamp";
    case ColumnType::Boolean:
      return "bool";
    default:
      return "string";
  }
}

}  // namespace plugin_protocol
