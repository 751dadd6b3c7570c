#pragma once
// A Go-style channel: Send blocks while the buffer is full (capacity 0: until a receiver has
// taken the value), Recv blocks while it is empty; both give up when their context ends.
// Close wakes every waiter; values already buffered can still be received.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "tools/runtime/context.hpp"

namespace rt {

enum class ChanStatus { Ok, Closed, ContextDone };

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  ChanStatus Send(const Context& ctx, T value) {
    auto wake = ctx.OnDone([this] { Notify(); });
    std::unique_lock lk(mu_);
    const std::size_t room = capacity_ == 0 ? 1 : capacity_;
    cv_.wait(lk, [&] { return closed_ || ctx.Done() || buf_.size() < room; });
    if (closed_) return ChanStatus::Closed;
    if (ctx.Done()) return ChanStatus::ContextDone;
    buf_.push_back(std::move(value));
    const std::uint64_t my_seq = ++pushed_;
    cv_.notify_all();
    if (capacity_ > 0) return ChanStatus::Ok;
    // Unbuffered: wait for the hand-over, or take the value back.
    cv_.wait(lk, [&] { return taken_ >= my_seq || closed_ || ctx.Done(); });
    if (taken_ >= my_seq) return ChanStatus::Ok;
    buf_.pop_back();  // with capacity 0 the only buffered value is ours
    --pushed_;
    cv_.notify_all();
    return closed_ ? ChanStatus::Closed : ChanStatus::ContextDone;
  }

  ChanStatus Recv(const Context& ctx, T& out) {
    auto wake = ctx.OnDone([this] { Notify(); });
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !buf_.empty() || closed_ || ctx.Done(); });
    if (!buf_.empty()) {
      out = std::move(buf_.front());
      buf_.pop_front();
      ++taken_;
      cv_.notify_all();
      return ChanStatus::Ok;
    }
    return closed_ ? ChanStatus::Closed : ChanStatus::ContextDone;
  }

  // Idempotent.
  void Close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lk(mu_);
    return closed_;
  }

 private:
  void Notify() {
    // Taking the lock orders the wake-up after a waiter's predicate check.
    { std::lock_guard lk(mu_); }
    cv_.notify_all();
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> buf_;
  std::uint64_t pushed_ = 0;
  std::uint64_t taken_ = 0;
  bool closed_ = false;
};

}  // namespace rt
