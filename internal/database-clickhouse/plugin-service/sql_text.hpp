#pragma once
// SQL text made from a request's query fields. Names from a request are always written as
// quoted dotted names (tools/clickhouse-sql), so they can never end the identifier early.
#include <string>
#include <string_view>

#include "tools/plugin-protocol/field_value.hpp"

namespace database_clickhouse::plugin_service {

// The request's SQL (`sql`, trimmed, without trailing semicolons) or, when `sql` is empty,
// SELECT * FROM the `table`; empty when there is neither.
std::string PrepareSql(const plugin_protocol::FieldValues& query_fields);

// "(sql) t ": the SQL ready to stand after FROM.
std::string Subquery(std::string_view sql);

}  // namespace database_clickhouse::plugin_service
