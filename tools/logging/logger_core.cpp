#include "tools/logging/logger_core.hpp"

#include "tools/logging/error_texts.hpp"
#include "tools/logging/stderr_line.hpp"

namespace logging {

LoggerCore::LoggerCore(FormatterPtr formatter, Level level) : formatter_(std::move(formatter)), level_(level) {}

void LoggerCore::ReplaceOutputs(std::vector<OutputPtr> outputs) {
  std::vector<OutputPtr> old;
  {
    std::lock_guard lock(mu_);
    old.swap(outputs_);
    outputs_ = std::move(outputs);
  }
  // `old` is released here, outside the lock: closing a file output may wait for its worker.
}

std::vector<OutputPtr> LoggerCore::Outputs() const {
  std::lock_guard lock(mu_);
  return outputs_;
}

void LoggerCore::Deliver(Record& record) const {
  // Delivery runs without the lock, so a slow output never blocks re-initialisation.
  for (const OutputPtr& output : Outputs()) {
    if (!output->Accepts(record.level)) continue;
    if (rt::Status st = output->Fire(record); !st) {
      WriteStderrLine(error_texts::kFireHookFailed + st.error().Message() + "\n");
      return;
    }
  }
}

}  // namespace logging
