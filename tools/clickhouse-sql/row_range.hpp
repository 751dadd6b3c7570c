#pragma once
// LIMIT and OFFSET that every server reads with the rows meant. ClickHouse up to at least
// 18.16 adds limit and offset as signed 64-bit numbers: past 2^63 - 1 the sum wraps, and the
// server then answers an exception, no rows, a block of stray memory, or dies. No result has
// that many rows, so a limit cut to what is left after the offset returns the same rows.
#include <cstdint>
#include <string>

namespace clickhouse_sql {

// The most rows a limit and its offset may add up to.
inline constexpr std::uint64_t kMaxRowEnd = 9'223'372'036'854'775'807u;  // 2^63 - 1

// `limit` cut so that it and `offset` add up to at most kMaxRowEnd (0 when the offset alone
// reaches it).
std::uint64_t BoundedLimit(std::uint64_t limit, std::uint64_t offset);

// Appends the clauses for `limit` rows after `offset` rows, where a limit of 0 means every row
// to the end: nothing when both are 0, " LIMIT n" without an offset, else " LIMIT n OFFSET m".
// An offset is never written without a limit, which old servers do not parse; the limit is
// bounded as above and an offset past kMaxRowEnd, beyond any row, is written as kMaxRowEnd.
void AppendRowRange(std::string& out, std::uint64_t limit, std::uint64_t offset);

}  // namespace clickhouse_sql
