#pragma once
// Runs a clean-up on every way out of a scope: return, error value or exception. For clean-ups
// that belong to one function; a resource that outlives it gets a class of its own.
#include <utility>

namespace rt {

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { f_(); }

 private:
  F f_;
};

}  // namespace rt
