#include "tools/runtime/context.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace rt {

// The sentinels are never destroyed: the deadline thread and detached tasks may still read
// them while static destructors run at exit.
const Error& Canceled() {
  static const Error& e = *new Error(Error::New("context canceled"));
  return e;
}
const Error& DeadlineExceeded() {
  static const Error& e = *new Error(Error::New("context deadline exceeded"));
  return e;
}

namespace detail {

struct ValueNode {
  const void* key;
  std::any value;
  std::shared_ptr<const ValueNode> parent;
};

struct CancelState : std::enable_shared_from_this<CancelState> {
  std::mutex mu;
  std::condition_variable cv;
  Error err;                       // empty while live
  std::atomic<bool> ended{false};  // err is set; lets hot loops poll without the lock
  std::optional<TimePoint> deadline;
  // Made on first demand: most contexts are never polled, and an eventfd costs two system
  // calls per request on the server's hot path. Written under mu, read lock-free once set.
  std::atomic<int> efd{-1};
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::shared_ptr<CancelState> parent;  // keeps the parent alive for Err()/Deadline lookups
  DoneRegistration parent_reg;          // our registration in the parent

  ~CancelState() {
    if (int fd = efd.load(std::memory_order_relaxed); fd >= 0) ::close(fd);
  }

  static void Signal(int fd) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
  }

  int fd() {
    if (int fd = efd.load(std::memory_order_acquire); fd >= 0) return fd;
    std::lock_guard lk(mu);
    int fd = efd.load(std::memory_order_relaxed);
    if (fd >= 0) return fd;
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return -1;  // out of descriptors: callers fall back to their own time limits
    if (err) Signal(fd);
    efd.store(fd, std::memory_order_release);
    return fd;
  }

  bool done() const { return ended.load(std::memory_order_acquire); }

  // Callbacks run one at a time on the cancelling thread, outside the lock. The one in flight
  // is recorded so that remove() can wait for it: whoever unregisters may destroy what the
  // callback touches as soon as remove() returns.
  std::uint64_t running_id = 0;
  std::thread::id running_thread;
  std::condition_variable callback_done;

  void cancel(const Error& cause) {
    std::unique_lock lk(mu);
    if (err) return;
    err = cause;
    ended.store(true, std::memory_order_release);
    if (int fd = efd.load(std::memory_order_relaxed); fd >= 0) Signal(fd);
    cv.notify_all();
    // Once err is set add() runs callbacks itself, so the map only shrinks from here on.
    while (!callbacks.empty()) {
      auto it = callbacks.begin();
      const std::uint64_t id = it->first;
      std::function<void()> fn = std::move(it->second);
      callbacks.erase(it);
      running_id = id;
      running_thread = std::this_thread::get_id();
      lk.unlock();
      fn();
      fn = nullptr;  // captures are released before remove() may return
      lk.lock();
      running_id = 0;
      callback_done.notify_all();
    }
  }

  std::uint64_t add(std::function<void()>& fn, bool& ran_now) {
    std::unique_lock lk(mu);
    if (err) {
      lk.unlock();
      ran_now = true;
      fn();
      return 0;
    }
    ran_now = false;
    auto id = next_id++;
    callbacks.emplace(id, std::move(fn));
    return id;
  }

  // True when the callback was removed before it ran. When it is running on another thread,
  // waits until it has returned; a callback that unregisters itself does not wait for itself.
  bool remove(std::uint64_t id) {
    std::unique_lock lk(mu);
    if (callbacks.erase(id) > 0) return true;
    if (running_id == id && running_thread != std::this_thread::get_id()) {
      callback_done.wait(lk, [&] { return running_id != id; });
    }
    return false;
  }
};

namespace {
// One thread fires every deadline, so deadline contexts behave like cancelled ones
// (their descriptor becomes readable and their children end) without a thread each.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* t = new DeadlineTimer();  // lives for the process; never joined
    return *t;
  }
  void Add(TimePoint when, std::weak_ptr<CancelState> s) {
    {
      std::lock_guard lk(mu_);
      queue_.emplace(when, std::move(s));
    }
    cv_.notify_one();
  }

 private:
  DeadlineTimer() {
    std::thread([this] { Loop(); }).detach();
  }
  void Loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto it = queue_.begin();
      if (it->first > Clock::now()) {
        cv_.wait_until(lk, it->first);
        continue;
      }
      auto weak = std::move(it->second);
      queue_.erase(it);
      lk.unlock();
      if (auto s = weak.lock()) s->cancel(DeadlineExceeded());
      lk.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<TimePoint, std::weak_ptr<CancelState>> queue_;
};
}  // namespace

}  // namespace detail

DoneRegistration& DoneRegistration::operator=(DoneRegistration&& o) noexcept {
  if (this != &o) {
    Stop();
    state_ = std::move(o.state_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

bool DoneRegistration::Stop() {
  if (id_ == 0) return false;
  auto id = std::exchange(id_, 0);
  if (auto s = state_.lock()) return s->remove(id);
  return false;
}

Context Context::Background() { return Context(); }

bool Context::Done() const { return cancel_ && cancel_->done(); }

Error Context::Err() const {
  if (!cancel_) return {};
  std::lock_guard lk(cancel_->mu);
  return cancel_->err;
}

std::optional<TimePoint> Context::Deadline() const {
  std::optional<TimePoint> best;
  for (auto* s = cancel_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
  }
  return best;
}

bool Context::WaitFor(Duration timeout) const {
  if (!cancel_) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  std::unique_lock lk(cancel_->mu);
  return cancel_->cv.wait_for(lk, timeout, [&] { return static_cast<bool>(cancel_->err); });
}

void Context::Wait() const {
  if (!cancel_) {
    // Never ends: block for good, as waiting on a nil channel does.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lk(m);
    cv.wait(lk, [] { return false; });
  }
  std::unique_lock lk(cancel_->mu);
  cancel_->cv.wait(lk, [&] { return static_cast<bool>(cancel_->err); });
}

int Context::Fd() const { return cancel_ ? cancel_->fd() : -1; }

DoneRegistration Context::OnDone(std::function<void()> fn) const {
  if (!cancel_) return {};
  bool ran = false;
  auto id = cancel_->add(fn, ran);
  if (ran) return {};
  return DoneRegistration(cancel_, id);
}

const std::any* Context::Value(const void* key) const {
  for (auto* n = values_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return &n->value;
  }
  return nullptr;
}

static std::shared_ptr<detail::CancelState> NewChildState(const Context& parent,
                                                          const std::shared_ptr<detail::CancelState>& pstate) {
  auto s = std::make_shared<detail::CancelState>();
  if (pstate) {
    s->parent = pstate;
    std::weak_ptr<detail::CancelState> weak = s;
    std::weak_ptr<detail::CancelState> weak_parent = pstate;
    auto reg = parent.OnDone([weak, weak_parent] {
      Error cause = Canceled();
      if (auto p = weak_parent.lock()) {
        std::lock_guard lk(p->mu);
        cause = p->err;
      }
      if (auto child = weak.lock()) child->cancel(cause);
    });
    s->parent_reg = std::move(reg);
  }
  return s;
}

std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context& parent) {
  Context c;
  c.values_ = parent.values_;
  c.cancel_ = NewChildState(parent, parent.cancel_);
  std::weak_ptr<detail::CancelState> weak = c.cancel_;
  return {c, [weak](Error cause) {
            if (auto s = weak.lock()) {
              s->cancel(cause ? cause : Canceled());
              s->parent_reg.Stop();
            }
          }};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  // Built directly rather than around WithCancelCause's function: one allocation less on a
  // path every request takes.
  Context c;
  c.values_ = parent.values_;
  c.cancel_ = NewChildState(parent, parent.cancel_);
  std::weak_ptr<detail::CancelState> weak = c.cancel_;
  return {c, [weak] {
            if (auto s = weak.lock()) {
              s->cancel(Canceled());
              s->parent_reg.Stop();
            }
          }};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline) {
  auto [c, cancel] = WithCancel(parent);
  c.cancel_->deadline = deadline;
  if (deadline <= Clock::now()) {
    c.cancel_->cancel(DeadlineExceeded());
  } else {
    detail::DeadlineTimer::Get().Add(deadline, c.cancel_);
  }
  return {c, cancel};
}

Context WithValue(const Context& parent, const void* key, std::any value) {
  Context c = parent;
  c.values_ = std::make_shared<const detail::ValueNode>(detail::ValueNode{key, std::move(value), parent.values_});
  return c;
}

Context WithoutCancel(const Context& parent) {
  Context c;
  c.values_ = parent.values_;
  return c;
}

}  // namespace rt
