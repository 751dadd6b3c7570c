#pragma once
// CityHash128 as of version 1.0.2. ClickHouse froze this exact variant for the checksum of
// its compressed frames; later CityHash releases give different values, so this copy must
// never be "upgraded".
#include <cstddef>
#include <cstdint>

namespace clickhouse_client::compress {

struct Hash128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool operator==(const Hash128&) const = default;
};

Hash128 CityHash128(const void* data, std::size_t len);

}  // namespace clickhouse_client::compress
