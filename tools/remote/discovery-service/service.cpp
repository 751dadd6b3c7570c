/*
 * Registers a module with discovery and keeps the registration alive. Register runs RegisterRun,
 * which retries the client's Register under a backoff until one is accepted and HealthCheckMe
 * confirms it, then starts a heartbeat thread with a cancellable child of the caller's context.
 * Heartbeat calls Tick on a fixed schedule; Tick sends one heartbeat and re-registers on
 * ErrServiceNotRegistered. Deregister raises withdrawn_, cancels a running tick and waits for it
 * on tick_mu_ before calling the client. StopHeartbeat, also run by the destructor, cancels and
 * joins the thread.
 */
#include "tools/remote/discovery-service/service.hpp"

#include <utility>

#include "tools/backoff/backoff.hpp"
#include "tools/remote/discovery-client/errors.hpp"
#include "tools/remote/discovery-service/error_texts.hpp"
#include "tools/runtime/scope_exit.hpp"

namespace remote::discovery_service {
namespace {

constexpr auto kRegisterMaxWait = std::chrono::seconds(15);

}  // namespace

Service::Service(std::shared_ptr<discovery_client::Interface> client, std::chrono::milliseconds heartbeat_interval,
                 std::shared_ptr<logging::CtxLogger> logger)
    : client_(std::move(client)),
      heartbeat_interval_(heartbeat_interval),
      logger_(logger ? std::move(logger) : logging::DefaultLogger()) {}

std::shared_ptr<Service> NewService(std::shared_ptr<discovery_client::Interface> client,
                                    std::chrono::milliseconds heartbeat_interval,
                                    std::shared_ptr<logging::CtxLogger> logger) {
  return std::make_shared<Service>(std::move(client), heartbeat_interval, std::move(logger));
}

// Joins the heartbeat thread, whose lambda captures this, before the members go away.
Service::~Service() { StopHeartbeat(); }

rt::Result<std::uint64_t> Service::RegisterRun(const rt::Context& ctx, const RegisterParams& params) {
  auto backoff = backoff::NewBackoff(kRegisterMaxWait, {backoff::BackoffWithLogger(logger_)});
  // Wraps the backoff's error under the given message, logs the result at error level and returns
  // it as the failure.
  auto fail = [&](const rt::Error& waited, const char* message) {
    const rt::Error err = rt::Error::Wrap(waited, message);
    logger_->ErrorfWithCtx(ctx, "%s", err.Message().c_str());
    return rt::Fail(err);
  };
  for (;;) {
    const auto registered = client_->Register(ctx, params.Address, params.RoleModel);
    if (registered.ok) {
      // Accepted; the module counts as registered once the discovery service reports it.
      if (client_->HealthCheckMe(ctx)) return registered.id;
      if (auto st = backoff->BackoffRetry(ctx); !st) return fail(st.error(), error_texts::kHealthCheckFailed);
      continue;
    }
    if (auto st = backoff->BackoffRetry(ctx); !st) return fail(st.error(), error_texts::kBackoffRetryFailed);
  }
}

rt::Result<std::uint64_t> Service::Register(const rt::Context& ctx, const RegisterParams& params) {
  auto id = RegisterRun(ctx, params);
  if (!id) return rt::Fail(id.error());
  // Assigning to a std::thread that is still joinable calls std::terminate, so any earlier
  // heartbeat is stopped and joined first.
  StopHeartbeat();  // a heartbeat of an earlier registration
  std::lock_guard lock(mu_);
  // A child of the caller's context, so heartbeats also end when the caller's context ends.
  auto [heartbeat_ctx, cancel] = rt::WithCancel(ctx);
  cancel_heartbeat_ = cancel;
  heartbeat_ = std::thread([this, heartbeat_ctx, params] { Heartbeat(heartbeat_ctx, params); });
  return *id;
}

bool Service::Deregister(const rt::Context& ctx, const std::string& address, std::uint64_t id) {
  // Raised before the cancel, so a tick starting later returns at once and a tick being cut short
  // does not log.
  withdrawn_.store(true);
  {
    std::lock_guard lock(mu_);
    if (cancel_tick_) cancel_tick_();
  }
  { std::lock_guard wait_for_tick(tick_mu_); }
  const bool answered = client_->Deregister(ctx, address, id);
  if (!answered) logger_->ErrorfWithCtx(ctx, "%s", error_texts::kDeregisterFailed);
  StopHeartbeat();
  return answered;
}

void Service::StopHeartbeat() {
  rt::CancelFunc cancel;
  std::thread heartbeat;
  {
    std::lock_guard lock(mu_);
    // Taken out under mu_ but joined outside it, because Tick locks mu_ and joining while holding
    // it could deadlock.
    cancel = std::exchange(cancel_heartbeat_, nullptr);
    heartbeat = std::move(heartbeat_);
  }
  if (cancel) cancel();
  if (heartbeat.joinable()) heartbeat.join();
}

void Service::Heartbeat(const rt::Context& ctx, const RegisterParams& params) {
  // Ticks fall due every interval from the start; those that fall due while a tick's work
  // still runs are not queued up: at most one is delivered right after it.
  rt::TimePoint next = rt::Clock::now() + heartbeat_interval_;
  for (;;) {
    const rt::TimePoint now = rt::Clock::now();
    if (next > now) {
      // WaitFor returning true means the context ended, which ends the thread.
      if (ctx.WaitFor(next - now)) return;
    } else if (ctx.Done()) {
      return;
    }
    next += heartbeat_interval_;
    Tick(ctx, params);
    const rt::TimePoint after = rt::Clock::now();
    while (next + heartbeat_interval_ <= after) next += heartbeat_interval_;
  }
}

void Service::Tick(const rt::Context& heartbeat_ctx, const RegisterParams& params) {
  // Held for the whole tick, which lets Deregister wait for a running tick to end.
  std::lock_guard tick(tick_mu_);
  if (withdrawn_.load()) return;
  auto [ctx, cancel] = rt::WithCancel(heartbeat_ctx);
  rt::CancelGuard guard(cancel);
  {
    std::lock_guard lock(mu_);
    // Published so Deregister can cut this tick short. forget clears it when the tick returns by
    // any path.
    cancel_tick_ = cancel;
  }
  rt::ScopeExit forget([this] {
    std::lock_guard lock(mu_);
    cancel_tick_ = nullptr;
  });

  auto beat = client_->Heartbeat(ctx);
  // A tick cut short by the withdrawal has nothing to report.
  if (beat || withdrawn_.load()) return;
  // Only this error, matched by identity through any wrapping, leads to a re-registration; other
  // errors are just logged.
  if (beat.error().Is(discovery_client::ErrServiceNotRegistered())) {
    // The identifier of a registration made here is not kept: the module goes on with its first.
    if (auto again = RegisterRun(ctx, params); !again) {
      logger_->WarningfWithCtx(ctx, error_texts::kReRegisterFailedFormat, again.error().Message().c_str());
    }
    return;
  }
  logger_->WarningfWithCtx(ctx, error_texts::kHeartbeatFailedFormat, beat.error().Message().c_str());
}

}  // namespace remote::discovery_service
