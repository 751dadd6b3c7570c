#pragma once
// Lenient conversion of configuration values to field types: integers in the notation of
// integer literals (0x, 0o, 0b, a leading 0 for octal, underscores between digits), the usual
// boolean words, numbers to text and to booleans. Empty text is 0 or false.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/config-loader/value.hpp"
#include "tools/runtime/error.hpp"

namespace config_loader {

// Integer text with an optional sign; `bits` is the width of the target (8 to 64).
rt::Result<std::int64_t> ParseSignedInteger(std::string_view text, int bits);
// Integer text without a sign.
rt::Result<std::uint64_t> ParseUnsignedInteger(std::string_view text, int bits);
// 1 t T TRUE true True / 0 f F FALSE false False.
rt::Result<bool> ParseBoolean(std::string_view text);

// Conversions of a tree value; errors name the key ("cannot parse 'http.port' as uint: ...").
rt::Result<std::string> ToText(const Value& v, std::string_view key);
rt::Result<bool> ToBoolean(const Value& v, std::string_view key);
rt::Result<std::int64_t> ToSigned(const Value& v, std::string_view key, int bits);
rt::Result<std::uint64_t> ToUnsigned(const Value& v, std::string_view key, int bits);

// Shortest text of a double that reads back to the same value, without an exponent.
std::string FormatNumber(double d);

}  // namespace config_loader
