#pragma once
// Runs tasks on the threads of a TaskPool under one derived context. The first task that fails
// (returns an error or throws) cancels that context; Wait() waits for all tasks and returns that
// first error. The destructor cancels and waits, so no task outlives its group.
//
// Every task starts at once on a thread of its own for its run (see TaskPool: a task never
// waits for a thread), so tasks may wait for each other and groups may nest. A group made
// under the context of another group's task runs on that group's pool: the pool is passed in
// once, where the outermost group of a request is made, and nested helpers need not carry it.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "tools/runtime/context.hpp"
#include "tools/runtime/task_pool.hpp"

namespace rt {

class TaskGroup {
 public:
  using Task = std::function<Status(const Context&)>;

  TaskGroup(const Context& parent, std::shared_ptr<TaskPool> pool);
  // On the pool of the group whose context `parent` descends from; with none, on a pool that
  // keeps no thread, so each task has a thread of its own.
  explicit TaskGroup(const Context& parent);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // The group context: ends with the parent, or when a task fails.
  const Context& ctx() const { return ctx_; }
  // Starts `task`. When the system gives no thread for it, the task never runs and the group
  // fails with that error, as if the task had returned it.
  void Go(Task task);
  // Waits for every task started so far; returns the first failure (empty when none failed).
  Error Wait();
  void Cancel() { cancel_(Canceled()); }

 private:
  void Fail(Error e);
  void Finished();

  std::shared_ptr<TaskPool> pool_;
  Context ctx_;
  std::function<void(Error)> cancel_;
  std::mutex mu_;
  std::condition_variable all_done_;
  std::size_t running_ = 0;
  Error first_;
};

}  // namespace rt
