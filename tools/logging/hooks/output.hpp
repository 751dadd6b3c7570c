#pragma once
// One destination of log records. Outputs run in the order they were installed; a failing
// output stops the delivery of that record to the outputs after it.
#include <memory>

#include "tools/logging/record.hpp"
#include "tools/runtime/error.hpp"

namespace logging {

class Output {
 public:
  virtual ~Output() = default;
  virtual bool Accepts(Level level) const {
    (void)level;
    return true;
  }
  virtual rt::Status Fire(Record& record) = 0;
};

using OutputPtr = std::shared_ptr<Output>;

}  // namespace logging
