#pragma once
// Turns a record into its line. Formatters may add fields to the record they format (the
// context formatters do), which is how later outputs of one record reuse what earlier ones set.
#include <memory>
#include <string>

#include "tools/logging/record.hpp"
#include "tools/runtime/error.hpp"

namespace logging {

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual rt::Result<std::string> Format(Record& record) const = 0;
};

using FormatterPtr = std::shared_ptr<const Formatter>;

}  // namespace logging
