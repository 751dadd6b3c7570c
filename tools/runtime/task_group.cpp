#include "tools/runtime/task_group.hpp"

#include <exception>
#include <string>

namespace rt {
namespace {

// The key under which a group's context carries its pool. Weak: a context copied into
// something long-lived must not keep the pool, and its threads, alive.
const char kPoolKey = 0;

std::shared_ptr<TaskPool> PoolOf(const Context& ctx) {
  if (const auto* pool = ctx.ValueAs<std::weak_ptr<TaskPool>>(&kPoolKey)) {
    if (auto p = pool->lock()) return p;
  }
  return std::make_shared<TaskPool>(0);
}

}  // namespace

TaskGroup::TaskGroup(const Context& parent, std::shared_ptr<TaskPool> pool) : pool_(std::move(pool)) {
  auto [c, cancel] = WithCancelCause(parent);
  ctx_ = WithValue(c, &kPoolKey, std::weak_ptr<TaskPool>(pool_));
  cancel_ = std::move(cancel);
}

TaskGroup::TaskGroup(const Context& parent) : TaskGroup(parent, PoolOf(parent)) {}

TaskGroup::~TaskGroup() {
  cancel_(Canceled());
  Wait();
}

void TaskGroup::Fail(Error e) {
  {
    std::lock_guard lk(mu_);
    if (first_) return;
    first_ = e;
  }
  cancel_(e);
}

void TaskGroup::Finished() {
  // Notified under the lock: once it is released the waiter may return and the group go.
  std::lock_guard lk(mu_);
  if (--running_ == 0) all_done_.notify_all();
}

void TaskGroup::Go(Task task) {
  {
    std::lock_guard lk(mu_);
    ++running_;
  }
  // Counted as finished only once the task and what it holds are gone, as with a joined
  // thread, and its thread is free for the next task.
  auto started = pool_->Run(
      [this, task = std::move(task)] {
        try {
          auto st = task(ctx_);
          if (!st) Fail(st.error() ? st.error() : Error::New("task failed"));
        } catch (const std::exception& ex) {
          Fail(Error::New(std::string("task panicked: ") + ex.what()));
        } catch (...) {
          Fail(Error::New("task panicked: unknown exception"));
        }
      },
      [this] { Finished(); });
  if (!started) {
    // The task never runs: the group fails with the reason, so that its other tasks and its
    // caller stop instead of waiting for what the task would have sent.
    Fail(started.error());
    Finished();
  }
}

Error TaskGroup::Wait() {
  std::unique_lock lk(mu_);
  all_done_.wait(lk, [&] { return running_ == 0; });
  return first_;
}

}  // namespace rt
