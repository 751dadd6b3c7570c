#pragma once
// Path-parameter texts converted to field types, with the texts a strconv-style parser reports
// ("strconv.ParseInt: parsing \"x\": invalid syntax"). An empty text is the zero value, so that
// a missing value reaches validation as "required" instead of failing to convert.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "tools/runtime/error.hpp"

namespace rest_service {

rt::Status ParseUriText(std::string_view text, std::string& out);
rt::Status ParseUriText(std::string_view text, bool& out);
rt::Status ParseUriText(std::string_view text, double& out);
rt::Status ParseUriSigned(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& out);
rt::Status ParseUriUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& out);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) rt::Status ParseUriText(std::string_view text, T& out) {
  using L = std::numeric_limits<T>;
  if constexpr (std::is_signed_v<T>) {
    std::int64_t v = 0;
    auto s = ParseUriSigned(text, L::min(), L::max(), v);
    if (s) out = static_cast<T>(v);
    return s;
  } else {
    std::uint64_t v = 0;
    auto s = ParseUriUnsigned(text, L::max(), v);
    if (s) out = static_cast<T>(v);
    return s;
  }
}

template <class T>
requires std::is_enum_v<T> rt::Status ParseUriText(std::string_view text, T& out) {
  std::underlying_type_t<T> v{};
  auto s = ParseUriText(text, v);
  if (s) out = static_cast<T>(v);
  return s;
}

template <class T>
rt::Status ParseUriText(std::string_view text, std::optional<T>& out) {
  T v{};
  auto s = ParseUriText(text, v);
  if (s) out = std::move(v);
  return s;
}

}  // namespace rest_service
