#pragma once
// Standard error as the last place to say something: a logger that was given no outputs, a
// failing log output, a configuration read before any logger exists. Whatever writes a line
// there goes through here, so concurrent lines stay whole and the stamp is the same everywhere.
#include <string>
#include <string_view>

namespace logging {

// "2006/01/02 15:04:05 " in local time: the start of the platform's plain standard-error lines.
std::string LocalStamp();

// Writes `line` with one write call where the descriptor allows, adding a newline only when
// `line` does not already end in one. A failure is dropped: there is no place left to report it.
void WriteStderrLine(std::string_view line);

}  // namespace logging
