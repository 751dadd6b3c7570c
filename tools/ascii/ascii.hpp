#pragma once
// ASCII text helpers for protocol and file-format text: header names and values, media types,
// config keys. Only the 26 ASCII letters change case and only the named blanks are trimmed, so
// UTF-8 and other bytes above 0x7F pass through untouched whatever the process locale is. Text
// that users type into the platform's forms is trimmed as Unicode instead (tools/white-space).
#include <string>
#include <string_view>

namespace ascii {

// The blanks of C's isspace in the "C" locale.
inline constexpr std::string_view kSpace = " \t\n\v\f\r";
// HTTP's optional white space (RFC 9110, section 5.6.3).
inline constexpr std::string_view kOws = " \t";

constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

// Equal when only the case of ASCII letters differs.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// <0, 0 or >0 as `a` sorts before, with or after `b` once both are lower-cased.
int CompareIgnoreCase(std::string_view a, std::string_view b);

// Without the bytes of `blanks` at the start, the end, or both.
std::string_view TrimLeft(std::string_view s, std::string_view blanks = kSpace);
std::string_view TrimRight(std::string_view s, std::string_view blanks = kSpace);
std::string_view Trim(std::string_view s, std::string_view blanks = kSpace);
// Without HTTP's optional white space at either end: header values and their parameters.
inline std::string_view TrimOws(std::string_view s) { return Trim(s, kOws); }

}  // namespace ascii
