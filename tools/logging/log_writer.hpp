#pragma once
// A byte sink whose every complete line becomes one log record. Partial lines wait for their
// newline (up to kMaxLine bytes, beyond which the part seen so far becomes a record of its own,
// so a writer that never sends a newline cannot grow without bound); whatever is left when the
// writer is closed or destroyed becomes a last record.
#include <mutex>
#include <string>
#include <string_view>

#include "tools/logging/system_logger.hpp"

namespace logging {

class LogWriter {
 public:
  LogWriter(SystemLogger logger, Level level);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  static constexpr std::size_t kMaxLine = 64 * 1024;

  // Always accepts all bytes.
  std::size_t Write(std::string_view bytes);
  void Close();

 private:
  SystemLogger logger_;
  Level level_;
  std::mutex mu_;
  std::string pending_;
};

}  // namespace logging
