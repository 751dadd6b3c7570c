/*
 * Hands out the links of one connection. Acquire reuses the most recently released idle link or
 * opens a new HTTP or native one. Release keeps a reusable link while the pool is open and holds
 * fewer than kMaxIdle. Close marks the pool closed so later Acquire calls fail, and drops the idle
 * links.
 */
#include "clickhouse-client/link_pool.hpp"

#include "clickhouse-client/native/native_link.hpp"

namespace clickhouse_client {
namespace {
// Enough for the two queries a request runs side by side, with room to spare.
constexpr std::size_t kMaxIdle = 4;
}  // namespace

LinkPool::LinkPool(dsn::Options options, std::shared_ptr<logging::CtxLogger> logger)
    : options_(std::move(options)),
      logger_(logger ? std::move(logger) : logging::DefaultLogger()),
      http_state_(std::make_shared<http::ServerState>()) {}

rt::Result<std::unique_ptr<Link>> LinkPool::Acquire(const rt::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return rt::Fail("clickhouse connection is closed");
    if (!idle_.empty()) {
      auto link = std::move(idle_.back());
      idle_.pop_back();
      return link;
    }
  }
  // Opening happens outside the lock, so a slow dial never blocks other Acquire or Release calls;
  // every HTTP link shares http_state_.
  if (options_.protocol == dsn::Protocol::Http) return http::MakeHttpLink(options_, http_state_, logger_);
  return native::OpenNativeLink(ctx, options_);
}

bool LinkPool::MayChangeSettings() const {
  // Once NoteSettingsRefused sets this flag, nothing shown clears it, so the refusal lasts for the
  // pool's lifetime.
  if (settings_refused_.load(std::memory_order_relaxed)) return false;
  return options_.protocol != dsn::Protocol::Http || http_state_->MayChangeSettings();
}

void LinkPool::Release(std::unique_ptr<Link> link) {
  if (!link || !link->Reusable()) return;
  std::lock_guard lock(mu_);
  // Returning here lets the unique_ptr destroy the link.
  if (closed_ || idle_.size() >= kMaxIdle) return;
  idle_.push_back(std::move(link));
}

void LinkPool::Close() {
  std::vector<std::unique_ptr<Link>> links;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // Swapping moves the idle links into a local vector, so they are destroyed after the mutex is
    // released.
    links.swap(idle_);
  }
}

}  // namespace clickhouse_client
