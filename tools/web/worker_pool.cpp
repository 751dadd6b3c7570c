#include "tools/web/worker_pool.hpp"

#include <system_error>

#include "tools/heap/heap.hpp"

namespace web::detail {

WorkerPool::WorkerPool(std::size_t min_workers, std::size_t max_workers, std::chrono::milliseconds stall,
                       std::chrono::milliseconds retire_after)
    : min_workers_(std::max<std::size_t>(1, min_workers)),
      max_workers_(std::max(max_workers, std::max<std::size_t>(1, min_workers))),
      stall_(stall),
      retire_after_(retire_after) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    // Work queued without a thread to run it would be lost.
    if (workers_.empty() && !queue_.empty()) StartThreadLocked();
  }
  cv_.notify_all();
  // No thread retires once stopping_ is set, so the list no longer changes.
  for (auto& t : workers_) t.join();
}

void WorkerPool::StartThreadLocked() {
  auto self = workers_.emplace(workers_.end());
  try {
    // The new thread touches its entry only under the lock held here.
    *self = std::thread([this, self] { Work(self); });
  } catch (const std::system_error&) {
    // Out of threads: the work waits for the ones that exist.
    workers_.erase(self);
  }
}

void WorkerPool::Submit(Task task) {
  std::unique_lock lk(mu_);
  if (queue_.empty()) last_progress_ = rt::Clock::now();
  queue_.push_back(std::move(task));
  if (idle_ == 0 && workers_.size() < min_workers_) StartThreadLocked();
  lk.unlock();
  cv_.notify_one();
}

std::optional<rt::TimePoint> WorkerPool::GrowIfStalled(rt::TimePoint now) {
  std::lock_guard lk(mu_);
  if (queue_.empty() || idle_ > 0 || workers_.size() >= max_workers_) return std::nullopt;
  if (now - last_progress_ < stall_) return last_progress_ + stall_;
  StartThreadLocked();
  last_progress_ = now;
  return now + stall_;
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lk(mu_);
  return workers_.size();
}

void WorkerPool::Work(std::list<std::thread>::iterator self) {
  std::unique_lock lk(mu_);
  for (;;) {
    // A thread that finds work waiting right after its last task has just counted progress.
    const bool waits = queue_.empty();
    ++idle_;
    const bool woken = cv_.wait_for(lk, retire_after_, [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken) {
      if (workers_.size() <= min_workers_) continue;
      // Leaves the pool; nothing of the pool is touched once the lock is released.
      self->detach();
      workers_.erase(self);
      const bool burst_over = workers_.size() <= min_workers_;
      lk.unlock();
      // The last thread of a burst to go hands the heap the burst left behind back to the
      // system; nobody else frees at that point, the service being idle.
      if (burst_over) heap::GiveBack();
      return;
    }
    if (queue_.empty()) return;  // stopping, nothing left
    Task task = std::move(queue_.front());
    queue_.pop_front();
    if (waits) last_progress_ = rt::Clock::now();
    lk.unlock();
    task();
    task = nullptr;  // whatever the task holds goes before the lock is taken again
    lk.lock();
    last_progress_ = rt::Clock::now();
  }
}

}  // namespace web::detail
