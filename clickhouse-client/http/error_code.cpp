#include "clickhouse-client/http/error_code.hpp"

#include <charconv>

namespace clickhouse_client::http {

std::optional<std::int32_t> LeadingErrorCode(std::string_view text) {
  constexpr std::string_view kPrefix = "Code: ";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  std::int32_t code = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  // The number ends at punctuation or the end, never inside a longer word.
  if (end != text.data() + text.size() && *end != ',' && *end != '.') return std::nullopt;
  return code;
}

}  // namespace clickhouse_client::http
