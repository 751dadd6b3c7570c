#pragma once
// Exact decimal text of integers up to 256 bits (little-endian two's complement words), and
// of Decimal values as such an integer scaled by 10^-scale.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace clickhouse_client::columns {

// Storage of 128- and 256-bit column values: little-endian 64-bit words as on the wire.
struct Wide128 {
  std::uint64_t w[2];
};
struct Wide256 {
  std::uint64_t w[4];
};

// `words` are the value's little-endian 64-bit words (1, 2 or 4 of them).
std::string IntegerText(std::span<const std::uint64_t> words, bool is_signed);
// "12.50" for words = 1250, scale 2; "-0.05" for -5, scale 2; no point when scale is 0.
std::string DecimalText(std::span<const std::uint64_t> words, unsigned scale);

}  // namespace clickhouse_client::columns
