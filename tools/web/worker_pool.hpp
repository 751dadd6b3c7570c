#pragma once
// The threads that run request handlers. A few start at once; more are added only while
// queued work makes no progress (every worker is blocked in a handler), up to a ceiling, so
// cheap requests are not spread over many threads and slow ones do not starve the rest.
// Threads above the first few retire after waiting `retire_after` without work, so a burst
// does not leave its threads (and their stacks) behind: a retiring thread leaves the pool
// under its lock and detaches, touching nothing of the pool afterwards, so its stack goes back
// at once even when no further work comes to reap it. The destructor joins the rest.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tools/runtime/context.hpp"

namespace web::detail {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  // `stall` is how long queued work may go without any task finishing before a thread is added.
  WorkerPool(std::size_t min_workers, std::size_t max_workers, std::chrono::milliseconds stall,
             std::chrono::milliseconds retire_after = std::chrono::seconds(10));
  // Runs what is still queued, then joins every thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(Task task);
  // Adds a thread when queued work has stalled; returns when to look again (none while
  // nothing waits or the ceiling is reached).
  std::optional<rt::TimePoint> GrowIfStalled(rt::TimePoint now);
  std::size_t Threads() const;

 private:
  void Work(std::list<std::thread>::iterator self);
  void StartThreadLocked();

  const std::size_t min_workers_;
  const std::size_t max_workers_;
  const std::chrono::milliseconds stall_;
  const std::chrono::milliseconds retire_after_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  rt::TimePoint last_progress_{};  // last time a task was taken or finished
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::list<std::thread> workers_;
};

}  // namespace web::detail
