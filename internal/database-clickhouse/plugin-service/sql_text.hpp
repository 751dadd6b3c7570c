#pragma once
// SQL text made from a request's query fields. Names from a request are always written as
// quoted identifiers, so they can never end the identifier early.
#include <string>
#include <string_view>

#include "tools/plugin-protocol/field_value.hpp"

namespace plugin_service {

// A dotted name as an identifier: two pieces are table.column, three schema.table.column,
// one piece or four and more are a single part holding the dots. Each non-empty part is put
// in backticks with a backtick or backslash inside it escaped by a backslash, as the server
// itself quotes identifiers. Empty for a name with no non-empty part.
std::string QuoteDottedName(std::string_view dotted);

// The request's SQL (`sql`, trimmed, without trailing semicolons) or, when `sql` is empty,
// SELECT * FROM the `table`; empty when there is neither.
std::string PrepareSql(const plugin_protocol::FieldValues& query_fields);

// "(sql) t ": the SQL ready to stand after FROM.
std::string Subquery(std::string_view sql);

}  // namespace plugin_service
