#pragma once
// Threads for task groups, kept between tasks so a request does not pay for starting and
// ending an OS thread per task.
//
// The rule that keeps it free of deadlock: a task never waits for a thread. Run() hands the
// task to an idle kept thread, or starts a kept thread while fewer than `kept_threads` exist,
// and past that starts a thread that ends with the task. Queueing is what would deadlock:
// tasks of one group hand data to each other and to their caller over unbuffered channels
// (a load's reader and its block decoder, a nested group inside a task), so a task held back
// until another finishes could stop the very task it waits for. The bound is on what the pool
// keeps, idle or busy; how many tasks run at once is bounded upstream, by the requests the
// HTTP server lets run, and the composition root sizes the pool so that under an ordinary
// load no task needs a thread of its own.
//
// The destructor joins every thread and so waits for tasks still running. Its last owner must
// therefore not be one of its own tasks.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/runtime/error.hpp"

namespace rt {

class TaskPool {
 public:
  // Starts an OS thread running `body`; throws as std::thread does when the system has no
  // thread (or memory) to give. Tests pass one that fails.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  explicit TaskPool(std::size_t kept_threads, ThreadStarter start_thread = {});
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  // Starts `job` at once on a thread of the pool; neither function may throw. `done`, when
  // given, runs on that thread after `job` and what it held are gone and the thread is ready
  // for another job: whoever learns through it that the job is over finds the thread free.
  // `done` may lead to the pool's destruction: the destructor waits for that thread.
  // When no thread can be started the error says why, and neither function runs: they are
  // dropped after the pool's lock is released.
  [[nodiscard]] Status Run(std::function<void()> job, std::function<void()> done = {});

  std::size_t KeptThreads() const { return kept_limit_; }
  // OS threads started so far, kept or not: what reuse saves shows here.
  std::size_t ThreadsStarted() const;
  // OS threads not joined yet: the kept ones, those running a task, and ended ones whose
  // stacks are still mapped.
  std::size_t ThreadsNotJoined() const;

 private:
  struct Worker {
    std::thread thread;
    std::function<void()> job;
    std::function<void()> done;
    std::condition_variable wake;
    bool kept = false;
    bool exited = false;
  };
  using Workers = std::list<Worker>;

  void Loop(Worker* self);
  // Takes the threads past the kept ones that have ended out of the list, to be joined
  // without the lock.
  Workers TakeExited();

  const std::size_t kept_limit_;
  const ThreadStarter start_thread_;
  mutable std::mutex mu_;
  Workers workers_;            // stable addresses: a thread holds its own entry
  std::vector<Worker*> idle_;  // kept threads waiting for a job
  std::size_t kept_ = 0;
  std::size_t started_ = 0;
  std::size_t exited_ = 0;  // threads past the kept ones that ended and wait to be joined
  bool stopping_ = false;
};

}  // namespace rt
