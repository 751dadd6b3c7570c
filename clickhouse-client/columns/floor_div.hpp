#pragma once
// Integer division rounded toward negative infinity: instants before 1970 have negative tick
// counts, and the calendar arithmetic of both the time zones and DateTime64 needs the second
// or the day an instant falls in, not the one toward zero.
#include <cstdint>

namespace clickhouse_client::columns {

constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace clickhouse_client::columns
