#pragma once
// Durations in the compact form of hours, minutes and seconds with units: "10s", "1.5ms",
// "1m5s", "2h0m0s", "0s".
#include <chrono>
#include <string>

namespace rt {
std::string FormatDuration(std::chrono::nanoseconds d);
}  // namespace rt
