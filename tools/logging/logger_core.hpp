#pragma once
// The shared part of every SystemLogger handle: level, formatter and outputs.
#include <atomic>
#include <mutex>
#include <vector>

#include "tools/logging/formatters/formatter.hpp"
#include "tools/logging/hooks/output.hpp"
#include "tools/logging/record.hpp"

namespace logging {

class LoggerCore {
 public:
  // `formatter` renders String()/Bytes() of handles; outputs carry their own.
  explicit LoggerCore(FormatterPtr formatter, Level level = Level::Info);

  void SetLevel(Level level) { level_.store(level, std::memory_order_relaxed); }
  Level GetLevel() const { return level_.load(std::memory_order_relaxed); }
  bool Enabled(Level level) const { return LevelEnabled(level, GetLevel()); }

  // Removes all outputs and installs `outputs` in order.
  void ReplaceOutputs(std::vector<OutputPtr> outputs);
  std::vector<OutputPtr> Outputs() const;

  // Hands the record to every accepting output in order. An output failure is reported on
  // standard error as "Failed to fire hook: <error>" and ends the delivery of this record.
  void Deliver(Record& record) const;

  const Formatter& formatter() const { return *formatter_; }

 private:
  FormatterPtr formatter_;
  std::atomic<Level> level_;
  mutable std::mutex mu_;
  std::vector<OutputPtr> outputs_;
};

}  // namespace logging
