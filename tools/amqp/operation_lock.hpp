#pragma once
// The lock over a connection's rabbitmq-c state. Close waits for it only so long (an operation
// may block in a read until the socket is cut under it), so it needs a timed acquisition. It is
// made of a plain mutex and a condition variable, whose waits thread checkers follow; the timed
// wait of std::timed_mutex is one they do not see, and they then report its unlock as the
// unlock of a mutex never locked.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace amqp {

class OperationLock {
 public:
  void lock() {
    std::unique_lock guard(mu_);
    cv_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& limit) {
    std::unique_lock guard(mu_);
    if (!cv_.wait_for(guard, limit, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard guard(mu_);
      held_ = false;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

}  // namespace amqp
