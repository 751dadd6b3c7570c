#include "tools/rabbitmq/publisher.hpp"

#include "tools/backoff/backoff.hpp"
#include "tools/rabbitmq/error_texts.hpp"
#include "tools/rabbitmq/headers_carrier.hpp"
#include "tools/telemetry/propagation.hpp"

namespace rabbitmq {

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
  {
    std::lock_guard lock(ch_mu_);
    ch_ = *ch;
  }
  if (auto st = DeclareAndBind(**ch); !st) {
    return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kPrepareDeclareFailed));
  }
  return {};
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
  for (;;) {
    std::shared_ptr<amqp::Channel> ch = CurrentChannel();
    rt::Status st = ch->Publish(exchange_.Name, key, mandatory, immediate, message);
    if (st) {
      consecutive_errors_.store(0);
      const LogParams params{exchange_.Name, key};
      const std::string text = logger_cfg_.Formatter ? logger_cfg_.Formatter(params)
                                                     : "{" + params.ExchangeName + " " + params.Key + "}";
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
    std::atomic<bool>& flag;
    ~MarkClosed() { flag.store(true); }
  } mark{conn_closed_};
  for (;;) {
    // One queue hears both notices: which one arrived is in the notice itself.
    auto notices = NewNoticeQueue();
    conn_->NotifyClose(notices);
    conn_->NotifyReconnect(notices);
    Notice notice;
    if (notices->Recv(stop_ctx_, notice) != rt::ChanStatus::Ok) return;  // Close was called
    if (notice.kind == Notice::Kind::Close) {
      if (notice.err) Log().ErrorfWithCtx(stop_ctx_, error_texts::kPublisherNotifyCloseFailed, notice.err.Message().c_str());
      return;
    }
    if (notice.err) {
      Log().ErrorfWithCtx(stop_ctx_, error_texts::kPublisherNotifyReconnectFailed, notice.err.Message().c_str());
      return;
    }
    if (auto st = PrepareChannelAndTransport(); !st) {
      Log().ErrorfWithCtx(stop_ctx_, error_texts::kPublisherPrepareFailed, st.error().Message().c_str());
      return;
    }
    Log().InfolnWithCtx(stop_ctx_, error_texts::kPublisherReconnected);
  }
}

rt::Status Publisher::Close() {
  rt::Status result;
  std::call_once(closed_once_, [&] {
    stop_();
    conn_closed_.store(true);
    if (auto ch = CurrentChannel()) {
      if (auto st = ch->Close(); !st) result = rt::Fail(rt::Error::Wrap(st.error(), error_texts::kPublisherCloseFailed));
    }
  });
  return result;
}

}  // namespace rabbitmq
