#pragma once
// The server's event loop: one thread with epoll accepts connections, reads and parses
// requests, holds idle keep-alive connections and enforces the header, idle and read limits,
// so a waiting connection costs no thread. A complete request goes to a worker that runs the
// handler and writes the answer; then the connection comes back to the loop. The loop also
// notices a client that leaves while its request runs and cancels the request at once.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tools/net/socket.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"
#include "tools/web/connection.hpp"
#include "tools/web/ctx.hpp"
#include "tools/web/exchange.hpp"
#include "tools/web/server_options.hpp"
#include "tools/web/worker_pool.hpp"

namespace web::detail {

class EventLoop {
 public:
  // `options` and `handler` must outlive the loop.
  EventLoop(const ServerOptions& options, const Handler& handler);
  // Tears down: ends every connection (running requests see their contexts cancelled) and
  // joins the loop and the workers.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Starts serving `listener` on the loop's own thread; every request context derives from `base`.
  rt::Status Start(net::Socket listener, rt::Context base);
  // Blocks until shutdown begins (then success) or accepting fails for good (that error).
  rt::Status WaitServing();
  // Stops accepting, closes idle connections and closes every other one after its current request.
  void BeginShutdown();
  // Waits until every connection is closed or `ctx` ends; false in the latter case.
  bool WaitDrained(const rt::Context& ctx);

 private:
  void Run();
  void Accept();
  void PauseAccepting(rt::TimePoint until);
  void ResumeAccepting();
  void OnEvent(Connection* conn, std::uint32_t events);
  void ReadAndParse(Connection* conn);
  bool Feed(Connection* conn, const char* data, std::size_t size);
  bool Parse(Connection* conn, std::string_view input, std::size_t& used);
  void Dispatch(Connection* conn, bool more_buffered);
  void Refuse(Connection* conn, int status, std::size_t discard_budget, std::string_view why = {});
  bool ChargeOrRefuse(Connection* conn);
  bool ChargeBody(Connection* conn, std::size_t held);
  void ReleaseBody(Connection* conn);
  void ProbeHalfClosed(Connection* conn);
  void Discard(Connection* conn);
  void Return(Connection* conn, bool reusable);
  void WakeOnReturn(Connection* conn);
  void DrainReturns();
  void ApplyShutdown();
  void ApplyKill();
  void Sweep(rt::TimePoint now);
  void Close(Connection* conn);
  void Wake();
  int NextTimeoutMs(rt::TimePoint now);
  rt::TimePoint After(rt::TimePoint now, std::chrono::milliseconds limit) const;

  const ServerOptions& options_;
  const Handler& handler_;

  net::Socket epoll_;  // descriptors, closed after the workers below are joined
  net::Socket wake_;
  net::Socket listener_;

  std::pair<rt::Context, rt::CancelFunc> stop_ = rt::WithCancel(rt::Context::Background());
  std::atomic<bool> closing_{false};
  std::atomic<bool> killed_{false};
  ExchangeEnv env_{};

  // Connections handed back by workers: (connection, reusable).
  std::mutex returns_mu_;
  std::vector<std::pair<Connection*, bool>> returns_;
  bool return_woke_ = false;  // a wake-up for returns_ is on its way

  // What other threads wait for.
  std::mutex state_mu_;
  std::condition_variable state_cv_;
  std::size_t open_ = 0;
  bool serving_ended_ = false;
  rt::Error accept_error_;

  // ---- the loop thread's own
  std::vector<std::unique_ptr<Connection>> conns_;
  std::vector<std::unique_ptr<Connection>> closed_;
  std::vector<std::pair<Connection*, bool>> returned_;
  bool listening_ = false;
  bool accept_paused_ = false;
  rt::TimePoint accept_resume_ = rt::TimePoint::max();
  bool shutdown_applied_ = false;
  bool kill_applied_ = false;
  rt::TimePoint next_sweep_{};
  rt::TimePoint now_{};  // read once a round, after the wait for events
  std::optional<rt::TimePoint> next_growth_;
  std::unique_ptr<char[]> scratch_;
  std::size_t body_bytes_ = 0;  // sum of the connections' body_charge

  // Requests of the main lane handed to a worker and not yet done with it.
  std::atomic<std::size_t> running_{0};
  WorkerPool reserved_pool_;
  WorkerPool pool_;
  std::thread thread_;
};

}  // namespace web::detail
