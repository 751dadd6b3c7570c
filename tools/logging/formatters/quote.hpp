#pragma once
// The value rule of log lines: bare when safe, else a double-quoted string with backslash
// escapes in the manner of Go's %q (printable non-ASCII characters kept as they are).
#include <string>
#include <string_view>

namespace logging {

// True unless `value` is empty or consists only of A-Z, a-z, 0-9 and - . _ / @ ^ +.
bool NeedsQuoting(std::string_view value);

// `value` in double quotes: \" and \\, \a \b \f \n \r \t \v, \xNN for other control bytes and
// bytes that are not valid UTF-8, \uNNNN / \UNNNNNNNN for unprintable characters beyond ASCII.
std::string Quote(std::string_view value);

// Appends `value` bare or quoted, as NeedsQuoting decides.
void AppendValue(std::string& out, std::string_view value);

}  // namespace logging
