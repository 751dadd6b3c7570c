#pragma once
// The threads that run request handlers. A few start at once; more are added only while
// queued work makes no progress (every worker is blocked in a handler), up to a ceiling, so
// cheap requests are not spread over many threads and slow ones do not starve the rest.
// Every thread is joined by the destructor.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
  WorkerPool(std::size_t min_workers, std::size_t max_workers, std::chrono::milliseconds stall);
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
  void Work();
  void StartThreadLocked();

  const std::size_t min_workers_;
  const std::size_t max_workers_;
  const std::chrono::milliseconds stall_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  rt::TimePoint last_progress_{};  // last time a task was taken or finished
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace web::detail
