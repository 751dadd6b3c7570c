#include "tools/runtime/task_group.hpp"

#include <exception>

namespace rt {

TaskGroup::TaskGroup(const Context& parent) {
  auto [c, cancel] = WithCancelCause(parent);
  ctx_ = std::move(c);
  cancel_ = std::move(cancel);
}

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

void TaskGroup::Go(Task task) {
  std::lock_guard lk(mu_);
  threads_.emplace_back([this, task = std::move(task)] {
    try {
      auto st = task(ctx_);
      if (!st) Fail(st.error() ? st.error() : Error::New("task failed"));
    } catch (const std::exception& ex) {
      Fail(Error::New(std::string("task panicked: ") + ex.what()));
    } catch (...) {
      Fail(Error::New("task panicked: unknown exception"));
    }
  });
}

Error TaskGroup::Wait() {
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard lk(mu_);
      batch.swap(threads_);
    }
    if (batch.empty()) break;
    for (auto& t : batch) {
      if (t.joinable()) t.join();
    }
  }
  std::lock_guard lk(mu_);
  return first_;
}

}  // namespace rt
