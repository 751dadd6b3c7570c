#pragma once
// Go-style contexts: cancellation, deadlines and request-scoped values, shared immutably
// between threads. Every context that can be cancelled has an eventfd (made when first asked
// for) that becomes readable when it ends, so blocking I/O can poll {socket, ctx.Fd()} and
// return at once.
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tools/runtime/error.hpp"

namespace rt {

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;
using TimePoint = Clock::time_point;

// Sentinels, compared with Error::Is.
const Error& Canceled();          // "context canceled"
const Error& DeadlineExceeded();  // "context deadline exceeded"

namespace detail {
struct CancelState;
struct ValueNode;
}  // namespace detail

class Context;
using CancelFunc = std::function<void()>;

// Unregisters an OnDone callback when destroyed (or when Stop() is called). Once Stop() has
// returned the callback is not running and never will, so what it touches may be destroyed:
// a callback in flight on another thread is waited for. Hence never stop a registration while
// holding a lock that its callback takes.
class DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(std::weak_ptr<detail::CancelState> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
  DoneRegistration(DoneRegistration&& o) noexcept : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}
  DoneRegistration& operator=(DoneRegistration&& o) noexcept;
  DoneRegistration(const DoneRegistration&) = delete;
  DoneRegistration& operator=(const DoneRegistration&) = delete;
  ~DoneRegistration() { Stop(); }
  // Returns true when the callback was removed before it ran.
  bool Stop();

 private:
  std::weak_ptr<detail::CancelState> state_;
  std::uint64_t id_ = 0;
};

class Context {
 public:
  // The empty context: never cancelled, no deadline, no values.
  static Context Background();

  bool Done() const;
  // Empty while the context is live; Canceled() or DeadlineExceeded() (or the cause given to
  // the cancel) once it has ended.
  Error Err() const;
  std::optional<TimePoint> Deadline() const;
  // Waits until the context ends or `timeout` passes; true when it ended.
  bool WaitFor(Duration timeout) const;
  void Wait() const;
  // A descriptor that becomes readable when the context ends; -1 for a context that can
  // never end (Background and its value-only descendants).
  int Fd() const;
  // Runs `fn` once when the context ends (at once, on this thread, if it has already ended).
  // The callback runs on the cancelling thread and must not block.
  [[nodiscard]] DoneRegistration OnDone(std::function<void()> fn) const;

  // Value lookup by key identity; nullptr when absent.
  const std::any* Value(const void* key) const;
  template <class T>
  const T* ValueAs(const void* key) const {
    const std::any* v = Value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline);
  friend Context WithValue(const Context& parent, const void* key, std::any value);
  // Cancels with a given cause instead of Canceled() (used by task groups).
  friend std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context& parent);
  // A context that keeps the values of `parent` but is never cancelled by it.
  friend Context WithoutCancel(const Context& parent);

 private:
  std::shared_ptr<detail::CancelState> cancel_;
  std::shared_ptr<const detail::ValueNode> values_;
};

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline);
inline std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}
Context WithValue(const Context& parent, const void* key, std::any value);
Context WithoutCancel(const Context& parent);

// Cancels on scope exit; for the common "ctx, cancel := WithTimeout(...); defer cancel()".
class CancelGuard {
 public:
  explicit CancelGuard(CancelFunc f) : f_(std::move(f)) {}
  CancelGuard(const CancelGuard&) = delete;
  CancelGuard& operator=(const CancelGuard&) = delete;
  ~CancelGuard() {
    if (f_) f_();
  }

 private:
  CancelFunc f_;
};

}  // namespace rt
