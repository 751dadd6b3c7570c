#pragma once
// Plain text of the values that log operations and fields accept: strings as they are,
// numbers in decimal (floats in shortest form), booleans as true/false, errors as their
// message, durations compactly ("1.5ms").
#include <charconv>
#include <chrono>
#include <concepts>
#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

#include "tools/runtime/duration.hpp"
#include "tools/runtime/error.hpp"

namespace logging {

template <class T>
concept StringLike = std::is_convertible_v<const T&, std::string_view>;

inline std::string ValueText(std::string_view s) { return std::string(s); }
inline std::string ValueText(const char* s) { return s ? std::string(s) : std::string("<nil>"); }
inline std::string ValueText(const std::string& s) { return s; }
inline std::string ValueText(char c) { return std::string(1, c); }
inline std::string ValueText(bool b) { return b ? "true" : "false"; }
inline std::string ValueText(const rt::Error& e) { return e ? e.Message() : std::string("<nil>"); }

template <class T>
requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) std::string ValueText(T v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

template <std::floating_point T>
std::string ValueText(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

template <class Rep, class Period>
std::string ValueText(std::chrono::duration<Rep, Period> d) {
  return rt::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

// Operands joined with single blanks (the ln forms).
template <class... Args>
std::string JoinWithBlanks(const Args&... args) {
  std::string out;
  bool first = true;
  ((out += (first ? "" : " "), out += ValueText(args), first = false), ...);
  return out;
}

// Operands concatenated, with a blank only between two adjacent operands that are both not
// strings (the plain forms: Info("a", "b") is "ab", Info(1, 2) is "1 2").
template <class... Args>
std::string Concatenate(const Args&... args) {
  std::string out;
  bool previous_non_string = false;
  (
      [&] {
        constexpr bool non_string = !StringLike<Args>;
        if (non_string && previous_non_string) out += ' ';
        out += ValueText(args);
        previous_non_string = non_string;
      }(),
      ...);
  return out;
}

// printf into a std::string.
std::string VFormat(const char* fmt, std::va_list args);
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace logging
