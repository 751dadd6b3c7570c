#include "tools/web/worker_pool.hpp"

#include <system_error>

namespace web::detail {

WorkerPool::WorkerPool(std::size_t min_workers, std::size_t max_workers, std::chrono::milliseconds stall)
    : min_workers_(std::max<std::size_t>(1, min_workers)),
      max_workers_(std::max(max_workers, std::max<std::size_t>(1, min_workers))),
      stall_(stall) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    // Work queued without a thread to run it would be lost.
    if (threads_.empty() && !queue_.empty()) StartThreadLocked();
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::StartThreadLocked() {
  try {
    threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Out of threads: the work waits for the ones that exist.
  }
}

void WorkerPool::Submit(Task task) {
  std::unique_lock lk(mu_);
  if (queue_.empty()) last_progress_ = rt::Clock::now();
  queue_.push_back(std::move(task));
  if (idle_ == 0 && threads_.size() < min_workers_) StartThreadLocked();
  lk.unlock();
  cv_.notify_one();
}

std::optional<rt::TimePoint> WorkerPool::GrowIfStalled(rt::TimePoint now) {
  std::lock_guard lk(mu_);
  if (queue_.empty() || idle_ > 0 || threads_.size() >= max_workers_) return std::nullopt;
  if (now - last_progress_ < stall_) return last_progress_ + stall_;
  StartThreadLocked();
  last_progress_ = now;
  return now + stall_;
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lk(mu_);
  return threads_.size();
}

void WorkerPool::Work() {
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lk, [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (queue_.empty()) return;  // stopping, nothing left
    Task task = std::move(queue_.front());
    queue_.pop_front();
    last_progress_ = rt::Clock::now();
    lk.unlock();
    task();
    task = nullptr;  // whatever the task holds goes before the lock is taken again
    lk.lock();
    last_progress_ = rt::Clock::now();
  }
}

}  // namespace web::detail
