#pragma once
// SQL text of the table list: the number of user tables matching a search, and the columns of
// one page of them. Paging is done on tables, so a page holds at most `limit` tables with all
// their columns.
#include <cstdint>
#include <string>
#include <string_view>

namespace database_clickhouse::plugin_use_case {

// "" without a search; otherwise the condition that the table name contains the lower-cased
// search text regardless of case, the pattern written as a quoted string value.
std::string SearchCondition(std::string_view search);

std::string TableCountQuery(std::string_view search);

// The page's tables are chosen by (database, name) in a subquery rather than by a join, a
// form that old and new servers answer alike. Limit and offset are written as given, a
// positive limit bounded so that it and the offset stay within the signed 64-bit range.
std::string TableListQuery(std::string_view search, std::int64_t offset, std::int64_t limit);

}  // namespace database_clickhouse::plugin_use_case
