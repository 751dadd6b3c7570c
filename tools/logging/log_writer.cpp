/*
 * Cuts the buffered bytes into records while holding mu_, so pending_ is never changed by two
 * writers at once.
 */
#include "tools/logging/log_writer.hpp"

namespace logging {

LogWriter::LogWriter(SystemLogger logger, Level level) : logger_(std::move(logger)), level_(level) {}

LogWriter::~LogWriter() { Close(); }

std::size_t LogWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  pending_.append(bytes);
  std::size_t start = 0;
  // Each newline ends one record and a trailing carriage return is dropped: "a\r\nb\n" gives
  // records "a" and "b". start ends just past the last newline.
  for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string_view line(pending_.data() + start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    logger_.Log(level_, std::string(line));
  }
  pending_.erase(0, start);
  // With kMaxLine 65536, 150000 pending bytes give two 65536-byte records and keep the last 18928.
  while (pending_.size() > kMaxLine) {
    logger_.Log(level_, pending_.substr(0, kMaxLine));
    pending_.erase(0, kMaxLine);
  }
  return bytes.size();
}

void LogWriter::Close() {
  std::lock_guard lock(mu_);
  // exchange leaves pending_ empty, so a second Close or the destructor logs nothing again.
  if (!pending_.empty()) logger_.Log(level_, std::exchange(pending_, {}));
}

}  // namespace logging
