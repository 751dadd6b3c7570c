/*
 * Builds the budget's refusals. TooDeep is the depth message that readers also use when their own
 * parser stops first. Charge checks depth, then value count, then text bytes, stopping at the
 * first bound passed.
 */
#include "tools/config-loader/tree_budget.hpp"

#include "tools/config-loader/text.hpp"

namespace config_loader {

rt::Error TreeBudget::TooDeep() {
  return rt::Error::New(Str("While parsing config: nested deeper than ", kMaxNesting, " levels"));
}

rt::Status TreeBudget::Charge(int depth, std::size_t text_bytes) {
  if (depth > kMaxNesting) return rt::Fail(TooDeep());
  // The count is raised before the comparison, so the 100,001st value fails, and a value refused
  // for depth is not counted.
  if (++values_ > kMaxTreeValues) {
    return rt::Fail(Str("While parsing config: more than ", kMaxTreeValues, " values"));
  }
  text_bytes_ += text_bytes;
  if (text_bytes_ > kMaxTreeTextBytes) {
    return rt::Fail(Str("While parsing config: more than ", kMaxTreeTextBytes, " bytes of text"));
  }
  return {};
}

}  // namespace config_loader
