#include "tools/rabbitmq/publisher.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "tools/amqp/error_texts.hpp"
#include "tools/backoff/backoff.hpp"
#include "tools/rabbitmq/error_texts.hpp"
#include "tools/rabbitmq/headers_carrier.hpp"
#include "tools/telemetry/propagation.hpp"

namespace rabbitmq {
namespace {

// How long messages the broker refused wait before they are published again.
constexpr auto kRefusedResendPause = std::chrono::seconds(1);

}  // namespace

PublisherOption PublisherWithRetries() {
  return [](Publisher& p) { p.retry_publish_ = true; };
}

PublisherOption PublisherWithLogger(LoggerConfig cfg) {
  return [cfg = std::move(cfg)](Publisher& p) { p.logger_cfg_ = cfg; };
}

PublisherOption PublisherWithQueue(QueueParams queue, std::string binding_key) {
  return [queue = std::move(queue), key = std::move(binding_key)](Publisher& p) {
    p.declare_queue_ = true;
    p.queue_ = queue;
    p.binding_key_ = key;
  };
}

PublisherOption PublisherWithTraceInjection() {
  return [](Publisher& p) { p.with_trace_injection_ = true; };
}

PublisherOption PublisherWithConfirms(std::size_t window) {
  return [window](Publisher& p) { p.confirm_window_ = std::max<std::size_t>(window, 1); };
}

Publisher::Publisher(std::shared_ptr<Connection> conn, ExchangeParams exchange)
    : conn_(std::move(conn)), exchange_(std::move(exchange)) {
  logger_cfg_.Logger = logging::DefaultLogger();
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  stop_ctx_ = ctx;
  stop_ = cancel;
}

rt::Result<std::shared_ptr<Publisher>> Publisher::NewPublisher(std::shared_ptr<Connection> conn,
                                                               ExchangeParams exchange,
                                                               const std::vector<PublisherOption>& options) {
  std::shared_ptr<Publisher> p(new Publisher(std::move(conn), std::move(exchange)));
  for (const auto& option : options) option(*p);
  if (!p->logger_cfg_.Logger) p->logger_cfg_.Logger = logging::NoopLogger();
  if (auto st = p->PrepareChannelAndTransport(); !st) {
    return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kNewPublisherFailed));
  }
  p->watcher_ = std::jthread([raw = p.get()] { raw->Watch(); });
  return p;
}

Publisher::~Publisher() {
  (void)Close();
  if (watcher_.joinable()) watcher_.join();
  std::shared_ptr<amqp::ConfirmQueue> confirms;
  {
    std::lock_guard lock(confirm_mu_);
    confirms = confirms_;
  }
  // The channel's end closes it too; closed here in case the channel outlives the publisher.
  if (confirms) confirms->Close();
  if (confirm_reader_.joinable()) confirm_reader_.join();
}

std::shared_ptr<amqp::Channel> Publisher::CurrentChannel() const {
  std::lock_guard lock(ch_mu_);
  return ch_;
}

rt::Status Publisher::PrepareChannelAndTransport() {
  auto ch = conn_->Channel();
  if (!ch) {
    return rt::Fail(rt::Error::Wrap(rt::Error::Wrap(ch.error(), error_texts::kNewChannelFailed),
                                    error_texts::kPrepareNewChannelFailed));
  }
  if (confirm_window_ == 0) {
    std::lock_guard lock(ch_mu_);
    ch_ = *ch;
  }
  if (auto st = DeclareAndBind(**ch); !st) {
    return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kPrepareDeclareFailed));
  }
  if (confirm_window_ > 0) {
    // Only a channel in confirm mode may take the publishes: one published before would never
    // be confirmed.
    auto confirms = (*ch)->Confirm();
    if (!confirms) {
      return rt::Fail(rt::Error::Wrap(rt::Error::Wrap(confirms.error(), error_texts::kConfirmSelectFailed),
                                      error_texts::kPrepareConfirmFailed));
    }
    InstallConfirmingChannel(*ch, *confirms);
  }
  return {};
}

void Publisher::InstallConfirmingChannel(std::shared_ptr<amqp::Channel> ch,
                                         std::shared_ptr<amqp::ConfirmQueue> confirms) {
  std::shared_ptr<amqp::ConfirmQueue> old_confirms;
  std::jthread old_reader;
  {
    std::lock_guard lock(confirm_mu_);
    old_confirms = confirms_;
    old_reader = std::move(confirm_reader_);
  }
  // The old channel is gone with its connection, which closed its queue; what the broker had
  // confirmed before is in the queue still and taken in before the rest is published again.
  if (old_confirms) old_confirms->Close();
  if (old_reader.joinable()) old_reader.join();
  std::lock_guard lock(confirm_mu_);
  // The reader of the old channel stopped only once it had nothing left to read: it put what
  // stayed unconfirmed up for publishing again. A channel replaced while it still lived leaves
  // its unconfirmed messages here.
  RequeueUnconfirmedLocked();
  ++generation_;
  confirms_ = confirms;
  {
    std::lock_guard ch_lock(ch_mu_);
    ch_ = ch;
  }
  confirm_reader_ = std::jthread([this, generation = generation_, confirms] { ReadConfirms(generation, confirms); });
  (void)ResendLocked();  // a failure leaves them for the next publish or wait
  confirm_cv_.notify_all();
}

void Publisher::ReadConfirms(std::uint64_t generation, std::shared_ptr<amqp::ConfirmQueue> confirms) {
  amqp::Confirmation c;
  while (confirms->Recv(rt::Context::Background(), c) == rt::ChanStatus::Ok) {
    std::lock_guard lock(confirm_mu_);
    if (generation != generation_) continue;
    ApplyLocked(c);
    confirm_cv_.notify_all();
  }
  // The channel ended: what it left unconfirmed the broker will never confirm.
  std::lock_guard lock(confirm_mu_);
  if (generation == generation_) RequeueUnconfirmedLocked();
  confirm_cv_.notify_all();
}

void Publisher::ApplyLocked(const amqp::Confirmation& c) {
  const auto first = unconfirmed_.begin();
  const auto last = c.multiple ? unconfirmed_.upper_bound(c.delivery_tag) : unconfirmed_.find(c.delivery_tag);
  if (!c.multiple && last == unconfirmed_.end()) return;
  const auto from = c.multiple ? first : last;
  const auto to = c.multiple ? last : std::next(last);
  if (!c.ack) {
    // Refused by the broker (a full queue that rejects publishes, a queue process that failed):
    // published again, ahead of what waits already (it is older), after a pause, since the
    // broker would most likely refuse it again at once.
    std::vector<Pending> refused;
    for (auto it = from; it != to; ++it) refused.push_back(std::move(it->second));
    resend_.insert(resend_.begin(), std::make_move_iterator(refused.begin()), std::make_move_iterator(refused.end()));
    resend_after_ = rt::Clock::now() + kRefusedResendPause;
  }
  unconfirmed_.erase(from, to);
}

void Publisher::RequeueUnconfirmedLocked() {
  std::vector<Pending> left;
  for (auto& [tag, pending] : unconfirmed_) left.push_back(std::move(pending));
  unconfirmed_.clear();
  resend_.insert(resend_.begin(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
}

rt::Status Publisher::ResendLocked() {
  if (rt::Clock::now() < resend_after_) return {};
  while (!resend_.empty()) {
    const Pending& next = resend_.front();
    auto tag = ch_->Publish(exchange_.Name, next.key, next.mandatory, next.immediate, next.message);
    if (!tag) return rt::Fail(tag.error());
    unconfirmed_.emplace(*tag, std::move(resend_.front()));
    resend_.pop_front();
  }
  return {};
}

rt::Status Publisher::PublishConfirmed(const rt::Context& ctx, const Pending& pending) {
  // Registered before the lock is taken: the callback takes it, and a registration must not be
  // stopped while its callback's lock is held.
  auto wake = ctx.OnDone([this] {
    { std::lock_guard lock(confirm_mu_); }
    confirm_cv_.notify_all();
  });
  std::unique_lock lock(confirm_mu_);
  for (;;) {
    if (auto st = ResendLocked(); !st) return st;
    if (unconfirmed_.size() < confirm_window_) break;
    if (ctx.Done()) return rt::Fail(ctx.Err());
    if (conn_closed_.load()) return rt::Fail(amqp::error_texts::kNotOpen);
    WaitLocked(lock);
  }
  auto tag = ch_->Publish(exchange_.Name, pending.key, pending.mandatory, pending.immediate, pending.message);
  if (!tag) return rt::Fail(tag.error());
  unconfirmed_.emplace(*tag, pending);
  return {};
}

rt::Status Publisher::WaitConfirmed(const rt::Context& ctx) {
  if (confirm_window_ == 0) return {};
  auto wake = ctx.OnDone([this] {
    { std::lock_guard lock(confirm_mu_); }
    confirm_cv_.notify_all();
  });
  std::unique_lock lock(confirm_mu_);
  for (;;) {
    // A channel that is gone fails this; the next one publishes them when it is installed.
    (void)ResendLocked();
    if (unconfirmed_.empty() && resend_.empty()) return {};
    if (ctx.Done()) return rt::Fail(rt::Error::Wrap(ctx.Err(), error_texts::kWaitConfirmedFailed));
    if (conn_closed_.load())
      return rt::Fail(rt::Error::Wrap(rt::Error::New(amqp::error_texts::kNotOpen), error_texts::kWaitConfirmedFailed));
    WaitLocked(lock);
  }
}

void Publisher::WaitLocked(std::unique_lock<std::mutex>& lock) {
  // Refused messages wait for their pause to end, which nobody announces.
  if (!resend_.empty() && rt::Clock::now() < resend_after_) {
    confirm_cv_.wait_until(lock, resend_after_);
  } else {
    confirm_cv_.wait(lock);
  }
}

std::size_t Publisher::Unconfirmed() {
  std::lock_guard lock(confirm_mu_);
  return unconfirmed_.size() + resend_.size();
}

rt::Status Publisher::DeclareAndBind(amqp::Channel& ch) {
  const ExchangeParams& e = exchange_;
  if (auto st = ch.ExchangeDeclare(e.Name, e.Kind, e.Durable, e.AutoDelete, e.Internal, e.Args); !st) {
    return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kExchangeDeclareFailed));
  }
  if (!declare_queue_) return {};
  auto name = ch.QueueDeclare(queue_.Name, queue_.Durable, queue_.AutoDelete, queue_.Exclusive, queue_.Args);
  if (!name) return rt::Fail(rt::Error::Wrap(name.error(), error_texts::kQueueDeclareFailed));
  if (auto st = ch.QueueBind(*name, binding_key_, e.Name); !st) {
    return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kQueueBindFailed));
  }
  return {};
}

rt::Status Publisher::Publish(const rt::Context& ctx, const std::string& key, bool mandatory, bool immediate,
                              amqp::Message message) {
  if (with_trace_injection_) {
    if (!message.headers) message.headers.emplace();
    HeadersCarrier carrier(*message.headers);
    telemetry::Inject(ctx, [&carrier](std::string_view name, std::string value) {
      carrier.Set(std::string(name), std::move(value));
    });
  }
  backoff::SigmoidBackoff wait(max_timeout_, {backoff::BackoffWithLogger(logger_cfg_.Logger)});
  std::optional<Pending> pending;
  if (confirm_window_ > 0) pending.emplace(Pending{key, mandatory, immediate, std::move(message)});
  for (;;) {
    rt::Status st;
    if (pending) {
      st = PublishConfirmed(ctx, *pending);
    } else if (auto tag = CurrentChannel()->Publish(exchange_.Name, key, mandatory, immediate, message); !tag) {
      st = rt::Fail(tag.error());
    }
    if (st) {
      consecutive_errors_.store(0);
      const LogParams params{exchange_.Name, key};
      const std::string text =
          logger_cfg_.Formatter ? logger_cfg_.Formatter(params) : "{" + params.ExchangeName + " " + params.Key + "}";
      Log().InfolnWithCtx(ctx, text);
      return {};
    }
    Log().WarningfWithCtx(ctx, error_texts::kPublishFailed, st.error().Message().c_str());
    consecutive_errors_.fetch_add(1);
    if (!retry_publish_ || conn_closed_.load()) {
      return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kPublishRetryFailed));
    }
    if (auto waited = wait.BackoffRetry(ctx); !waited) {
      return rt::Fail(rt::Error::Wrap(waited.error(), error_texts::kPublishBackoffFailed));
    }
  }
}

void Publisher::Watch() {
  struct MarkClosed {
    Publisher& p;
    ~MarkClosed() {
      {
        std::lock_guard lock(p.confirm_mu_);
        p.conn_closed_.store(true);
      }
      p.confirm_cv_.notify_all();  // a publish waiting for room gives up
    }
  } mark{*this};
  for (;;) {
    // One queue hears both notices: which one arrived is in the notice itself.
    auto notices = NewNoticeQueue();
    conn_->NotifyClose(notices);
    conn_->NotifyReconnect(notices);
    Notice notice;
    if (notices->Recv(stop_ctx_, notice) != rt::ChanStatus::Ok) return;  // Close was called
    if (notice.kind == Notice::Kind::Close) {
      if (notice.err)
        Log().ErrorfWithCtx(stop_ctx_, error_texts::kPublisherNotifyCloseFailed, notice.err.Message().c_str());
      return;
    }
    if (notice.err) {
      Log().ErrorfWithCtx(stop_ctx_, error_texts::kPublisherNotifyReconnectFailed, notice.err.Message().c_str());
      return;
    }
    if (auto st = PrepareChannelAndTransport(); !st) {
      // Most often the new connection dropped again at once: the next reconnection brings
      // another chance, which a watcher that stopped here would miss for good.
      Log().ErrorfWithCtx(stop_ctx_, error_texts::kPublisherPrepareFailed, st.error().Message().c_str());
      continue;
    }
    Log().InfolnWithCtx(stop_ctx_, error_texts::kPublisherReconnected);
  }
}

rt::Status Publisher::Close() {
  rt::Status result;
  std::call_once(closed_once_, [&] {
    stop_();
    {
      std::lock_guard lock(confirm_mu_);
      conn_closed_.store(true);
    }
    confirm_cv_.notify_all();
    if (auto ch = CurrentChannel()) {
      if (auto st = ch->Close(); !st)
        result = rt::Fail(rt::Error::Wrap(st.error(), error_texts::kPublisherCloseFailed));
    }
  });
  return result;
}

}  // namespace rabbitmq
