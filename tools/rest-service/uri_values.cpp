/*
 * Converts path-parameter text to strings, booleans, doubles and 64-bit integers. Failures are
 * reported in the strconv-style text built by SyntaxError. The integer parsers take bounds, so the
 * header's templates can narrow to any integer type by passing that type's limits.
 */
#include "tools/rest-service/uri_values.hpp"

#include <charconv>
#include <cmath>

namespace rest_service {
namespace {

rt::Error SyntaxError(std::string_view fn, std::string_view text, std::string_view why) {
  return rt::Error::New("strconv." + std::string(fn) + ": parsing \"" + std::string(text) + "\": " + std::string(why));
}

}  // namespace

rt::Status ParseUriText(std::string_view text, std::string& out) {
  out.assign(text);
  return {};
}

rt::Status ParseUriText(std::string_view text, bool& out) {
  // Empty text gives false, not an error, so a missing parameter reaches validation.
  if (text.empty()) return out = false, rt::Status{};
  // Only these exact spellings are accepted; "yes" or "TRue" fail with invalid syntax.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return out = true, rt::Status{};
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return out = false, rt::Status{};
  }
  return rt::Fail(SyntaxError("ParseBool", text, "invalid syntax"));
}

rt::Status ParseUriText(std::string_view text, double& out) {
  if (text.empty()) return out = 0, rt::Status{};
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // Trailing characters, as in "1.5x", leave ptr short of the end and count as invalid syntax.
  if (res.ptr != text.data() + text.size() || res.ec == std::errc::invalid_argument) {
    return rt::Fail(SyntaxError("ParseFloat", text, "invalid syntax"));
  }
  if (res.ec == std::errc::result_out_of_range) return rt::Fail(SyntaxError("ParseFloat", text, "value out of range"));
  out = v;
  return {};
}

rt::Status ParseUriSigned(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  if (text.empty()) return out = 0, rt::Status{};
  // std::from_chars rejects a leading '+', so it is stripped here while '-' is left to from_chars;
  // the error text still shows the original input.
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  std::int64_t v = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // A lone "+" leaves no digits and is reported as invalid syntax.
  if (digits.empty() || res.ptr != digits.data() + digits.size() ||
      (res.ec != std::errc() && res.ec != std::errc::result_out_of_range)) {
    return rt::Fail(SyntaxError("ParseInt", text, "invalid syntax"));
  }
  // This covers values too large for int64 and values outside the caller's type, e.g. "3000000000"
  // for int32, whose maximum is 2147483647.
  if (res.ec == std::errc::result_out_of_range || v < min || v > max) {
    return rt::Fail(SyntaxError("ParseInt", text, "value out of range"));
  }
  out = v;
  return {};
}

rt::Status ParseUriUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty()) return out = 0, rt::Status{};
  std::uint64_t v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // No sign is stripped here: from_chars for unsigned types accepts neither '+' nor '-', so "-1"
  // is invalid syntax rather than out of range.
  if (res.ptr != text.data() + text.size() || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range)) {
    return rt::Fail(SyntaxError("ParseUint", text, "invalid syntax"));
  }
  if (res.ec == std::errc::result_out_of_range || v > max) {
    return rt::Fail(SyntaxError("ParseUint", text, "value out of range"));
  }
  out = v;
  return {};
}

}  // namespace rest_service
