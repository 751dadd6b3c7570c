#include "tools/runtime/task_pool.hpp"

#include <exception>
#include <string>
#include <utility>

namespace rt {
namespace {

std::thread StartStdThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

TaskPool::TaskPool(std::size_t kept_threads, ThreadStarter start_thread)
    : kept_limit_(kept_threads), start_thread_(start_thread ? std::move(start_thread) : StartStdThread) {}

TaskPool::~TaskPool() {
  Workers all;
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    for (Worker* w : idle_) w->wake.notify_one();
    idle_.clear();
    all.splice(all.end(), workers_);
  }
  for (Worker& w : all) w.thread.join();
}

std::size_t TaskPool::ThreadsStarted() const {
  std::lock_guard lk(mu_);
  return started_;
}

std::size_t TaskPool::ThreadsNotJoined() const {
  std::lock_guard lk(mu_);
  return workers_.size();
}

TaskPool::Workers TaskPool::TakeExited() {
  Workers done;
  if (exited_ == 0) return done;
  for (auto it = workers_.begin(); it != workers_.end();) {
    auto next = std::next(it);
    if (it->exited) done.splice(done.end(), workers_, it);
    it = next;
  }
  exited_ = 0;
  return done;
}

Status TaskPool::Run(std::function<void()> job, std::function<void()> done) {
  Workers ended;
  Workers unstarted;  // an entry whose thread could not be started, with the job it held
  Error failure;
  {
    std::lock_guard lk(mu_);
    ended = TakeExited();
    if (!idle_.empty()) {
      Worker* w = idle_.back();
      idle_.pop_back();
      w->job = std::move(job);
      w->done = std::move(done);
      w->wake.notify_one();
    } else {
      Worker& w = workers_.emplace_back();
      w.job = std::move(job);
      w.done = std::move(done);
      w.kept = kept_ < kept_limit_;
      try {
        w.thread = start_thread_([this, self = &w] { Loop(self); });
        if (w.kept) ++kept_;
        ++started_;
      } catch (const std::exception& ex) {
        // Out of threads or memory: the caller is told, and nothing of the task is left behind
        // for the destructor to join.
        failure = Error::New(std::string("cannot start a thread for the task: ") + ex.what());
        unstarted.splice(unstarted.end(), workers_, std::prev(workers_.end()));
      }
    }
  }
  // An exited thread has nothing left to do but return: the join is short.
  for (Worker& w : ended) w.thread.join();
  if (failure) return std::unexpected(failure);
  return {};
}

void TaskPool::Loop(Worker* self) {
  std::unique_lock lk(mu_);
  for (;;) {
    std::function<void()> job = std::move(self->job);
    std::function<void()> done = std::move(self->done);
    self->job = nullptr;
    self->done = nullptr;
    lk.unlock();
    job();
    job = nullptr;  // what the job holds goes before anyone learns that it is over
    Workers ended;
    lk.lock();
    const bool more = self->kept && !stopping_;
    if (more) {
      idle_.push_back(self);
    } else if (!self->kept) {
      // An ended thread keeps its stack mapped until it is joined; waiting for the next Run()
      // would leave a whole burst's worth of them behind when traffic stops. Each ending thread
      // joins those that ended before it, so at most the last one waits.
      ended = TakeExited();
      self->exited = true;
      ++exited_;
    }
    lk.unlock();
    for (Worker& w : ended) w.thread.join();
    ended.clear();
    if (done) done();
    if (!more) return;
    lk.lock();
    self->wake.wait(lk, [&] { return self->job != nullptr || stopping_; });
    if (!self->job) return;
  }
}

}  // namespace rt
