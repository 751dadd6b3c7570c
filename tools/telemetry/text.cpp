/*
 * Narrows a view past leading and trailing blanks and tabs; the result points into the caller's
 * text.
 */
#include "tools/telemetry/text.hpp"

namespace telemetry::text {

std::string_view TrimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace telemetry::text
