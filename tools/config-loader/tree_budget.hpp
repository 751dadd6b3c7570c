#pragma once
// Bounds on the key tree read from a configuration file. The readers are recursive, so nesting
// without end would exhaust the stack, and YAML aliases let a few hundred bytes stand for
// billions of values. Every reader of a nesting format charges each value it builds here and
// gives up at the first bound passed: the file then counts as malformed, like any other that
// does not parse. The line formats (properties, dotenv, INI) build two levels at most and one
// value per line, so they need no budget.
#include <cstddef>

#include "tools/runtime/error.hpp"

namespace config_loader {

// Arrays and objects open at once, the root object included.
inline constexpr int kMaxNesting = 64;
// Far beyond any configuration, far below what would strain memory.
inline constexpr std::size_t kMaxTreeValues = 100'000;
inline constexpr std::size_t kMaxTreeTextBytes = std::size_t{16} << 20;

class TreeBudget {
 public:
  // One value inside `depth` arrays or objects (a member of the root object is at depth 1),
  // with `text_bytes` of key and scalar text.
  rt::Status Charge(int depth, std::size_t text_bytes);

  // What nesting past kMaxNesting reads as, for readers whose own parser finds it first.
  static rt::Error TooDeep();

 private:
  std::size_t values_ = 0;
  std::size_t text_bytes_ = 0;
};

}  // namespace config_loader
