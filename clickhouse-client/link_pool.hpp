#pragma once
// The links of one connection: idle ones are reused, and a query that finds none idle (because
// another query is running) opens a new one.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "clickhouse-client/core/link.hpp"
#include "clickhouse-client/dsn/dsn.hpp"
#include "clickhouse-client/http/http_link.hpp"
#include "tools/logging/ctx_logger.hpp"

namespace clickhouse_client {

class LinkPool {
 public:
  LinkPool(dsn::Options options, std::shared_ptr<logging::CtxLogger> logger);

  rt::Result<std::unique_ptr<Link>> Acquire(const rt::Context& ctx);
  // Keeps the link for later when it is healthy and idle; otherwise it is closed here.
  void Release(std::unique_ptr<Link> link);
  void Close();

  // Whether queries of this connection may send settings that only bound blocks and memory:
  // not once the server has refused them, nor where the login is known to be read-only.
  bool MayChangeSettings() const;
  void NoteSettingsRefused() noexcept { settings_refused_.store(true, std::memory_order_relaxed); }

  const dsn::Options& options() const noexcept { return options_; }
  const std::shared_ptr<logging::CtxLogger>& logger() const noexcept { return logger_; }

 private:
  const dsn::Options options_;
  std::shared_ptr<logging::CtxLogger> logger_;
  std::shared_ptr<http::ServerState> http_state_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Link>> idle_;
  bool closed_ = false;
  std::atomic<bool> settings_refused_{false};
};

}  // namespace clickhouse_client
