#include "tools/web/disconnect_watcher.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace web::detail {

DisconnectWatcher::DisconnectWatcher() {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ >= 0 && stop_fd_ >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, stop_fd_, &ev);
    thread_ = std::thread([this] { Loop(); });
  }
}

DisconnectWatcher::~DisconnectWatcher() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

std::uint64_t DisconnectWatcher::Watch(int fd, std::function<void()> on_gone) {
  if (!thread_.joinable()) return 0;
  std::uint64_t handle;
  {
    std::lock_guard lk(mu_);
    handle = next_handle_++;
    callbacks_.emplace(handle, std::move(on_gone));
  }
  epoll_event ev{};
  // One-shot: a half-closed socket stays readable, and one notice is all a request needs.
  ev.events = EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = handle;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    std::lock_guard lk(mu_);
    callbacks_.erase(handle);
    return 0;
  }
  return handle;
}

void DisconnectWatcher::Unwatch(int fd, std::uint64_t handle) {
  if (handle == 0) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  std::lock_guard lk(mu_);
  callbacks_.erase(handle);
}

void DisconnectWatcher::Loop() {
  epoll_event events[64];
  for (;;) {
    int n = ::epoll_wait(epoll_fd_, events, 64, -1);
    if (n < 0) continue;  // EINTR
    for (int i = 0; i < n; ++i) {
      std::uint64_t handle = events[i].data.u64;
      if (handle == 0) return;
      // Held while the callback runs so that Unwatch cannot return in the middle of it;
      // callbacks only cancel contexts, which does not call back into the watcher.
      std::lock_guard lk(mu_);
      auto it = callbacks_.find(handle);
      if (it == callbacks_.end()) continue;
      auto fn = std::move(it->second);
      callbacks_.erase(it);
      fn();
    }
  }
}

}  // namespace web::detail
