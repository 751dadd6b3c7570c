#pragma once
// SQL text of the row preview: the page and the total of a statement.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/plugin-protocol/field_info.hpp"

namespace database_clickhouse::plugin_use_case {

// SELECT * FROM (sql) t [ORDER BY `col` ASC|DESC] [LIMIT n [OFFSET m]]. The limit and offset
// are read as unsigned 64-bit numbers (so -1 is the largest one) and a limit of 0 means every
// row; the clauses are written so that old servers read them with the rows meant
// (clickhouse_sql::AppendRowRange): -1 with offset 10 gives LIMIT 9223372036854775797 OFFSET 10.
std::string PageQuery(std::string_view subquery, std::string_view order_by, plugin_protocol::SortOrder sort_order,
                      std::int64_t limit, std::int64_t offset);

// SELECT COUNT(*) FROM (sql) t
std::string CountQuery(std::string_view subquery);

}  // namespace database_clickhouse::plugin_use_case
