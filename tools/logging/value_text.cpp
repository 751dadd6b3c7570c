/*
 * Formats printf-style text into a std::string, trying a 256-byte stack buffer first and
 * formatting a second time at the exact size only when the text is longer.
 */
#include "tools/logging/value_text.hpp"

#include <cstdio>

namespace logging {

std::string VFormat(const char* fmt, std::va_list args) {
  std::va_list copy;
  // vsnprintf consumes the list it reads, and args is needed again for the second pass.
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  // On an encoding error the format string itself is returned unformatted.
  if (n < 0) return std::string(fmt);
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n), '\0');
  // The size plus one lets vsnprintf write its terminating null into the string's own terminator
  // slot.
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

std::string Format(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::string out = VFormat(fmt, args);
  va_end(args);
  return out;
}

}  // namespace logging
