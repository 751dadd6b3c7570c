#pragma once
// Appends n fixed-width little-endian values to a vector, charging the block's budget first and
// growing the vector in steps as the bytes arrive (a short stream that claims many rows costs
// at most one step of memory beyond what it actually sent).
#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "clickhouse-client/columns/column.hpp"

namespace clickhouse_client::columns {

template <class T>
rt::Status ReadFixedArray(DecodeContext& ctx, std::vector<T>& out, std::size_t n) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (auto st = ctx.budget.Charge(n, sizeof(T)); !st) return st;
  constexpr std::size_t kStep = std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T));
  const std::size_t start = out.size();
  std::size_t left = n;
  while (left > 0) {
    const std::size_t step = std::min(left, kStep);
    const std::size_t at = out.size();
    out.resize(at + step);
    if (auto st = ctx.reader.ReadExact(out.data() + at, step * sizeof(T)); !st) {
      out.resize(start);
      return st;
    }
    left -= step;
  }
  return {};
}

}  // namespace clickhouse_client::columns
