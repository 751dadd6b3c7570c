#pragma once
// Where a formatted line ends up. A sink writes each line whole, so lines logged from many
// threads never interleave.
#include <string_view>

#include "tools/runtime/error.hpp"

namespace logging {

class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual rt::Status WriteLine(std::string_view line) = 0;
};

}  // namespace logging
