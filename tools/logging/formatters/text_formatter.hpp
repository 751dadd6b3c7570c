#pragma once
// The key=value line: time, logLevel, message (left out when empty), then the fields in
// ascending byte order of their names; fields named like the fixed keys get a "fields." prefix.
#include "tools/logging/formatters/formatter.hpp"

namespace logging {

class TextFormatter final : public Formatter {
 public:
  rt::Result<std::string> Format(Record& record) const override;
};

// "YYYY-MM-DD HH:MM:SS" in the process's local time zone.
std::string LocalTimeText(std::chrono::system_clock::time_point time);

}  // namespace logging
