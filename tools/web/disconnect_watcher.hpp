#pragma once
// One epoll thread that notices a peer closing its side of a socket (EPOLLRDHUP, or a reset)
// while a request is being handled, and runs that request's callback at once.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "tools/runtime/error.hpp"

namespace web::detail {

class DisconnectWatcher {
 public:
  DisconnectWatcher();
  ~DisconnectWatcher();
  DisconnectWatcher(const DisconnectWatcher&) = delete;
  DisconnectWatcher& operator=(const DisconnectWatcher&) = delete;

  // Starts watching `fd`; `on_gone` runs on the watcher thread at most once and must not
  // block. Returns a handle for Unwatch (0 when the socket could not be watched).
  std::uint64_t Watch(int fd, std::function<void()> on_gone);
  // After this returns, the callback of `handle` does not start any more.
  void Unwatch(int fd, std::uint64_t handle);

 private:
  void Loop();

  int epoll_fd_ = -1;
  int stop_fd_ = -1;
  std::mutex mu_;
  std::uint64_t next_handle_ = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks_;
  std::thread thread_;
};

}  // namespace web::detail
