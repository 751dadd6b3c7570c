/*
 * Implements DiscoveryWrapper. Do gets a base URL from GetUrl, runs the callback, and after a
 * retryable failure calls RestoreUrl before the next attempt. GetUrl serves the cached URL, first
 * waiting while a lookup runs. RestoreUrl lets one caller at a time run Lookup, which queries
 * discovery under a backoff until it succeeds or its context ends. mu_ guards cached_base_url_ and
 * restore_in_progress_. changed_ wakes waiters when a lookup ends, and also when a waiter's own
 * context ends, through ctx.OnDone.
 */
#include "tools/remote/discovery-client/wrapper.hpp"

#include <tuple>

#include "tools/backoff/backoff.hpp"
#include "tools/remote/discovery-client/error_texts.hpp"
#include "tools/server-errors/service_error.hpp"

namespace remote::discovery_client {
namespace {

// The cap handed to backoff::NewBackoff for the lookup loop.
constexpr auto kLookupMaxWait = std::chrono::seconds(5);

}  // namespace

DiscoveryOption DiscoveryWithLogger(std::shared_ptr<logging::CtxLogger> logger) {
  return [logger = std::move(logger)](DiscoveryParams& p) {
    // A null logger is ignored, so the default set in the constructor stays.
    if (logger) p.Logger = logger;
  };
}

DiscoveryOption DiscoveryWithTimeout(std::chrono::nanoseconds timeout) {
  return [timeout](DiscoveryParams& p) { p.Timeout = timeout; };
}

DiscoveryWrapper::DiscoveryWrapper(std::shared_ptr<Interface> client, std::string service_name,
                                   const std::vector<DiscoveryOption>& options)
    : discovery_client_(std::move(client)), service_name_(std::move(service_name)) {
  // The default is set before the options run, so DiscoveryWithLogger can replace it. Options
  // apply in order, so the last option of a kind wins.
  params_.Logger = logging::DefaultLogger();
  for (const auto& option : options) option(params_);
}

std::shared_ptr<DiscoveryWrapper> NewDiscoveryWrapper(std::shared_ptr<Interface> client, std::string service_name,
                                                      const std::vector<DiscoveryOption>& options) {
  return std::make_shared<DiscoveryWrapper>(std::move(client), std::move(service_name), options);
}

std::string DiscoveryWrapper::CachedBaseUrl() const {
  std::lock_guard lock(mu_);
  return cached_base_url_;
}

rt::Status DiscoveryWrapper::Do(const rt::Context& ctx, const CallbackFunc& callback) {
  // Holds the latest callback error. A success that asks to go again overwrites it with an empty
  // error, so attempts that end that way return success.
  rt::Error last;
  for (int i = 0; i < kDoAttempts; ++i) {
    auto base = GetUrl(ctx);
    if (!base) {
      // Wrapped twice, giving "Do getURL failed: ... getURL restoreURL failed: ..." ahead of the
      // 502 from Unreachable, as the test checks.
      return rt::Fail(rt::Error::Wrap(rt::Error::Wrap(base.error(), error_texts::kGetUrlRestoreFailed),
                                      error_texts::kDoGetUrlFailed));
    }
    CallbackResult result = callback(ctx, *base);
    last = result.err;
    if (!result.err) {
      if (!result.retry) return {};
      // Skipping RestoreUrl here means the next GetUrl returns the cached URL and no lookup is
      // sent.
      continue;  // asked to go again, with the same address
    }
    params_.Logger->ErrorfWithCtx(ctx, error_texts::kDoFailedFormat, i, kDoAttempts, result.err.Message().c_str());
    // A non-retryable error ends at once: one call, and only the first lookup from GetUrl.
    if (!result.retry) return rt::Fail(rt::Error::Wrap(result.err, error_texts::kAttemptsEnded));
    // Also runs after the last attempt, so three retryable failures cost four lookups in all. A
    // failed lookup returns its own error instead of the callback's.
    if (auto st = RestoreUrl(ctx); !st) return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kDoRestoreFailed));
  }
  if (last) return rt::Fail(rt::Error::Wrap(last, error_texts::kAttemptsEnded));
  return {};
}

rt::Error DiscoveryWrapper::Unreachable(const rt::Error& cause) const {
  // BadGateway builds the 502 from service_name_ and the cause. server_errors::FindServiceError
  // still finds it beneath this wrapping.
  return rt::Error::Wrap(server_errors::BadGateway(service_name_, cause), error_texts::kRestoreBackoffFailed);
}

rt::Result<std::string> DiscoveryWrapper::GetUrl(const rt::Context& ctx) {
  {
    // Readers wait while a lookup runs, so they get its fresh result.
    auto wake = ctx.OnDone([this] {
      { std::lock_guard lock(mu_); }
      changed_.notify_all();
    });
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !restore_in_progress_ || ctx.Done(); });
    // No URL yet, or this context ended while it waited: fall through to RestoreUrl, which reports
    // a failed lookup.
    if (!cached_base_url_.empty()) return cached_base_url_;
  }
  if (auto st = RestoreUrl(ctx); !st) return rt::Fail(st.error());
  std::lock_guard lock(mu_);
  // Empty only when this call's context ended while it waited for another call's lookup.
  if (cached_base_url_.empty()) return rt::Fail(Unreachable(ctx.Err() ? ctx.Err() : rt::Canceled()));
  return cached_base_url_;
}

rt::Status DiscoveryWrapper::RestoreUrl(const rt::Context& ctx) {
  {
    auto wake = ctx.OnDone([this] {
      { std::lock_guard lock(mu_); }
      changed_.notify_all();
    });
    std::unique_lock lock(mu_);
    if (restore_in_progress_) {
      // Another call is looking the address up: its result serves this call too.
      changed_.wait(lock, [&] { return !restore_in_progress_ || ctx.Done(); });
      // Success here only means the other lookup has ended. A URL cached earlier counts too, and
      // an ended context leaves the empty case to GetUrl.
      if (!cached_base_url_.empty() || ctx.Done()) return {};
      // That lookup ended without an address while this call may go on: look up anew.
    }
    // Set under the same lock that checked it, so only one caller at a time reaches Lookup.
    restore_in_progress_ = true;
  }
  rt::Status st = Lookup(ctx);
  {
    std::lock_guard lock(mu_);
    restore_in_progress_ = false;
  }
  // Notified after the flag is cleared under mu_, so woken waiters see the lookup's outcome in
  // cached_base_url_.
  changed_.notify_all();
  return st;
}

rt::Status DiscoveryWrapper::Lookup(const rt::Context& parent) {
  rt::Context ctx = parent;
  rt::CancelFunc cancel;
  // With Timeout zero, ctx stays the caller's and cancel stays empty. Otherwise the loop gets its
  // own deadline beneath the caller's.
  if (params_.Timeout.count() > 0) std::tie(ctx, cancel) = rt::WithTimeout(parent, params_.Timeout);
  rt::CancelGuard guard(cancel);

  auto backoff = backoff::NewBackoff(kLookupMaxWait, {backoff::BackoffWithLogger(params_.Logger)});
  for (;;) {
    auto found = discovery_client_->Discovery(ctx, service_name_);
    if (found) {
      std::lock_guard lock(mu_);
      // Stores the module's BackURL, not its FrontURL.
      cached_base_url_ = found->BackURL;
      return {};
    }
    params_.Logger->WarningfWithCtx(ctx, error_texts::kRestoreDiscoveryFailedFormat, found.error().Detailed().c_str());
    // BackoffRetry waits before the next query. It fails once the caller's context or the lookup's
    // own deadline ends, and that becomes the 502.
    if (auto st = backoff->BackoffRetry(ctx); !st) return rt::Fail(Unreachable(st.error()));
  }
}

}  // namespace remote::discovery_client
