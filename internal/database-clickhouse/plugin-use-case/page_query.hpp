#pragma once
// SQL text of the row preview: the page and the total of a statement.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/plugin-protocol/field_info.hpp"

namespace clickhouse_use_case {

// SELECT * FROM (sql) t [ORDER BY `col` ASC|DESC] [LIMIT n] [OFFSET n]. The limit and offset
// are read as unsigned 64-bit numbers (so -1 is the largest one); 0 leaves the clause out.
std::string PageQuery(std::string_view subquery, std::string_view order_by, plugin_protocol::SortOrder sort_order,
                      std::int64_t limit, std::int64_t offset);

// SELECT COUNT(*) FROM (sql) t
std::string CountQuery(std::string_view subquery);

}  // namespace clickhouse_use_case
