#pragma once
// One log record as it travels from the logging call through the formatters to the outputs.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tools/logging/level.hpp"
#include "tools/runtime/context.hpp"

namespace logging {

// Field values are kept as their text: every output writes them as text anyway.
using Fields = std::map<std::string, std::string, std::less<>>;

struct Record {
  std::chrono::system_clock::time_point time;
  Level level = Level::Info;
  std::string message;
  Fields fields;
  // The request context the record was logged with; empty for records without one.
  std::optional<rt::Context> context;
};

}  // namespace logging
