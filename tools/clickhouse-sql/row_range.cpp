/*
 * Keeps limit plus offset within kMaxRowEnd. BoundedLimit trims the limit to the room left after
 * the offset, and AppendRowRange clamps the offset, turns a limit of 0 into every remaining row,
 * and writes the clauses.
 */
#include "tools/clickhouse-sql/row_range.hpp"

#include <algorithm>

namespace clickhouse_sql {

std::uint64_t BoundedLimit(std::uint64_t limit, std::uint64_t offset) {
  if (offset >= kMaxRowEnd) return 0;
  return std::min(limit, kMaxRowEnd - offset);
}

void AppendRowRange(std::string& out, std::uint64_t limit, std::uint64_t offset) {
  if (limit == 0 && offset == 0) return;
  offset = std::min(offset, kMaxRowEnd);
  out += " LIMIT ";
  out += std::to_string(BoundedLimit(limit == 0 ? kMaxRowEnd : limit, offset));
  if (offset != 0) {
    out += " OFFSET ";
    out += std::to_string(offset);
  }
}

}  // namespace clickhouse_sql
