#pragma once
// For tests that check what was logged: a logger that keeps every record in memory.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/logging/ctx_logger.hpp"

namespace logging::testing {

class CapturingLogger final : public CtxLogger {
 public:
  struct Record {
    Level level;
    std::string message;
    // The trace of the context the record was logged with; empty when it carries none.
    std::string trace_id;
  };

  void LogWithCtx(const rt::Context& ctx, Level level, std::string message) const override;

  std::vector<Record> Records() const;
  // The records so far, leaving none behind: each check sees only what happened since the last.
  std::vector<Record> Take();
  bool Contains(std::string_view text) const;
  // Every message, one a line, for failure texts.
  std::string Dump() const;

 private:
  mutable std::mutex mu_;
  mutable std::vector<Record> records_;
};

}  // namespace logging::testing
