/*
 * Get takes from the back of a destination's deque, the most recently parked entry, and discards
 * expired or stale entries on its way. Put appends at the back and evicts from the front when the
 * deque is full. One mutex guards the map, and discarded connections are destroyed only after it
 * is released.
 */
#include "tools/remote/http-client/conn_pool.hpp"

namespace remote::http_client {

std::unique_ptr<Connection> ConnPool::Get(const std::string& key) {
  std::unique_ptr<Connection> found;
  // Declared outside the locked scope, so the dropped connections are destroyed after the lock is
  // released.
  std::deque<Idle> dropped;  // closed outside the lock
  {
    std::lock_guard lock(mu_);
    auto it = idle_.find(key);
    if (it == idle_.end()) return nullptr;
    auto& list = it->second;
    const auto now = rt::Clock::now();
    while (!list.empty()) {
      Idle idle = std::move(list.back());
      list.pop_back();
      // Entries are only dropped when this loop reaches them. Older entries below the first usable
      // one stay parked until a later Get reaches them.
      if (now - idle.since < idle_timeout_ && !idle.conn->Stale()) {
        found = std::move(idle.conn);
        break;
      }
      dropped.push_back(std::move(idle));
    }
    // Removing an emptied deque keeps keys of destinations with no idle connections out of the
    // map.
    if (list.empty()) idle_.erase(it);
  }
  return found;
}

void ConnPool::Put(const std::string& key, std::unique_ptr<Connection> conn) {
  // A limit of 0 disables pooling: the connection is destroyed on return.
  if (max_idle_per_host_ == 0) return;
  // Declared before the lock, so the evicted connection is destroyed after the lock is released.
  std::unique_ptr<Connection> dropped;
  std::lock_guard lock(mu_);
  auto& list = idle_[key];
  // For example, with the default limit of 100 and 100 already parked, the front entry, parked
  // longest, is closed to make room.
  if (list.size() >= max_idle_per_host_) {
    dropped = std::move(list.front().conn);  // the oldest goes
    list.pop_front();
  }
  list.push_back({std::move(conn), rt::Clock::now()});
}

std::size_t ConnPool::IdleCount(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = idle_.find(key);
  return it == idle_.end() ? 0 : it->second.size();
}

}  // namespace remote::http_client
