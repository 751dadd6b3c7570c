/*
 * Builds the local-time stamp and writes whole lines to standard error.
 */
#include "tools/logging/stderr_line.hpp"

#include <unistd.h>

#include <ctime>

#include "tools/logging/hooks/fd_sink.hpp"

namespace logging {

std::string LocalStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // The 20-character stamp fits in 32 bytes; strftime's returned length leaves out the unused
  // tail.
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(stamp, n);
}

void WriteStderrLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    (void)WriteAll(STDERR_FILENO, line, "/dev/stderr");
    return;
  }
  // The newline is appended to a copy so the line and its newline go out in one WriteAll call
  // instead of two writes another thread could interleave.
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back('\n');
  (void)WriteAll(STDERR_FILENO, whole, "/dev/stderr");
}

}  // namespace logging
