#pragma once
// Doubles written as ClickHouse number literals that read back as the same double.
#include <string>

#include "tools/runtime/error.hpp"

namespace clickhouse_sql {

// The longest number literal the server parses (sign not counted).
inline constexpr std::size_t kMaxNumberLiteral = 319;

// Appends `value` with the fewest significant digits that read back to the same double:
// - in decimal notation without exponent (2024, 0.001, 1e21 as a 1 and 21 zeros) while that
//   fits in kMaxNumberLiteral characters;
// - otherwise with an exponent (1.2345678901234567e-305);
// - a subnormal number, which servers up to at least 18.16 refuse as a literal in any
//   notation, as the exact product of a normal number and 2^-64:
//   (9.113902524445497e-305 * 5.421010862427522e-20) for 5e-324.
// Fails for NaN and infinities, which have no literal.
rt::Status AppendNumberLiteral(std::string& out, double value);

}  // namespace clickhouse_sql
