#pragma once
// Runs tasks on their own threads under one derived context. The first task that fails
// (returns an error or throws) cancels that context; Wait() joins all tasks and returns that
// first error. The destructor cancels and joins, so no task outlives its group.
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/runtime/context.hpp"

namespace rt {

class TaskGroup {
 public:
  using Task = std::function<Status(const Context&)>;

  explicit TaskGroup(const Context& parent);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // The group context: ends with the parent, or when a task fails.
  const Context& ctx() const { return ctx_; }
  void Go(Task task);
  // Joins every task started so far; returns the first failure (empty when none failed).
  Error Wait();
  void Cancel() { cancel_(Canceled()); }

 private:
  void Fail(Error e);
  Context ctx_;
  std::function<void(Error)> cancel_;
  std::mutex mu_;
  Error first_;
  std::vector<std::thread> threads_;
};

}  // namespace rt
