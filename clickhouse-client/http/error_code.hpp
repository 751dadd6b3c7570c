#pragma once
// The code at the start of a ClickHouse error text, as every version writes it: "Code: 164,
// e.displayText() = ..." (18.x) and "Code: 164. DB::Exception: ..." (current servers).
#include <cstdint>
#include <optional>
#include <string_view>

namespace clickhouse_client::http {

std::optional<std::int32_t> LeadingErrorCode(std::string_view text);

}  // namespace clickhouse_client::http
