#pragma once
// Idle keep-alive connections by destination, for reuse by the next request there. No thread
// of its own: expired and stale connections are dropped when the pool is next used.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tools/remote/http-client/connection.hpp"
#include "tools/runtime/context.hpp"

namespace remote::http_client {

class ConnPool {
 public:
  ConnPool(std::size_t max_idle_per_host, std::chrono::nanoseconds idle_timeout)
      : max_idle_per_host_(max_idle_per_host), idle_timeout_(idle_timeout) {}

  // The most recently parked usable connection to `key`, or nullptr.
  std::unique_ptr<Connection> Get(const std::string& key);
  // Parks a connection whose exchange ended cleanly; beyond the per-host limit it is closed.
  void Put(const std::string& key, std::unique_ptr<Connection> conn);
  std::size_t IdleCount(const std::string& key) const;

 private:
  struct Idle {
    std::unique_ptr<Connection> conn;
    rt::TimePoint since;
  };
  const std::size_t max_idle_per_host_;
  const std::chrono::nanoseconds idle_timeout_;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Idle>> idle_;
};

}  // namespace remote::http_client
