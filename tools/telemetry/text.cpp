#include "tools/telemetry/text.hpp"

#include "tools/percent/percent.hpp"

namespace telemetry::text {

std::string_view TrimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::string> PercentDecode(std::string_view s) { return percent::Decode(s); }

}  // namespace telemetry::text
