/*
 * Writes whole lines to a descriptor: WriteAll repeats write until every byte has gone out, and
 * WriteLine does this under one lock.
 */
#include "tools/logging/hooks/fd_sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace logging {

rt::Status WriteAll(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return rt::Fail("write " + name + ": " + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

rt::Status FdSink::WriteLine(std::string_view line) {
  // Static, so every FdSink instance shares this one lock.
  static std::mutex mu;
  std::lock_guard lock(mu);
  return WriteAll(fd_, line, name_);
}

}  // namespace logging
