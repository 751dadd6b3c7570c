#include "tools/rabbitmq/connection.hpp"

#include <algorithm>
#include <exception>

#include "tools/backoff/backoff.hpp"
#include "tools/rabbitmq/error_texts.hpp"

namespace rabbitmq {

namespace {
constexpr auto kReconnectMaxWait = std::chrono::seconds(15);
}  // namespace

ConnectionOption ConnectionWithLogger(LoggerConfig cfg) {
  return [cfg = std::move(cfg)](Connection& c) { c.logger_cfg_ = cfg; };
}

Connection::Connection(std::shared_ptr<amqp::Connection> conn, ConnectionFactory factory)
    : conn_(std::move(conn)), factory_(std::move(factory)) {
  logger_cfg_.Logger = logging::DefaultLogger();
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  watch_ctx_ = ctx;
  stop_watch_ = cancel;
}

std::shared_ptr<Connection> Connection::NewConnection(std::shared_ptr<amqp::Connection> conn, ConnectionFactory factory,
                                                      const std::vector<ConnectionOption>& options) {
  std::shared_ptr<Connection> c(new Connection(std::move(conn), std::move(factory)));
  for (const auto& option : options) option(*c);
  if (!c->logger_cfg_.Logger) c->logger_cfg_.Logger = logging::DefaultLogger();
  c->watcher_ = std::jthread([raw = c.get()] { raw->Watch(); });
  return c;
}

Connection::~Connection() {
  stop_watch_();
  reconnecting_.store(true);
  (void)Current()->Close();
  if (watcher_.joinable()) watcher_.join();
}

std::shared_ptr<amqp::Connection> Connection::Current() const {
  std::lock_guard lock(conn_mu_);
  return conn_;
}

rt::Result<std::shared_ptr<amqp::Channel>> Connection::Channel() const { return Current()->OpenChannel(); }

std::shared_ptr<NoticeQueue> Connection::NotifyClose(std::shared_ptr<NoticeQueue> q) {
  std::unique_lock lock(mu_);
  notify_close_.push_back(q);
  return q;
}

std::shared_ptr<NoticeQueue> Connection::NotifyReconnect(std::shared_ptr<NoticeQueue> q) {
  std::unique_lock lock(mu_);
  notify_reconnect_.push_back(q);
  return q;
}

void Connection::Watch() {
  // The broker output of the system logger never blocks on the broker, so the watcher logs
  // directly: a record cannot wait for the very connection the watcher is repairing.
  for (;;) {
    Log().InfolnWithCtx(watch_ctx_, error_texts::kWatchStart);
    auto closed = std::make_shared<amqp::CloseQueue>(1);
    Current()->NotifyClose(closed);
    rt::Error err;
    const rt::ChanStatus st = closed->Recv(watch_ctx_, err);
    if (st == rt::ChanStatus::ContextDone) return;  // the owner is going away
    if (!err) {
      Broadcast(Notice::Kind::Close, {});
      return;
    }
    Log().WarningfWithCtx(watch_ctx_, error_texts::kWatchNotifyCloseFailed, err.Message().c_str());
    if (auto reconnected = AttemptReconnect(); !reconnected) {
      Log().ErrorfWithCtx(watch_ctx_, error_texts::kAttemptReconnectFailed, reconnected.error().Message().c_str());
      Broadcast(Notice::Kind::Reconnect, reconnected.error());
      return;
    }
    Log().InfolnWithCtx(watch_ctx_, error_texts::kReconnected);
    Broadcast(Notice::Kind::Reconnect, {});
  }
}

rt::Status Connection::AttemptReconnect() {
  backoff::SigmoidBackoff wait(kReconnectMaxWait, {backoff::BackoffWithLogger(logger_cfg_.Logger)});
  bool expected = false;
  if (!reconnecting_.compare_exchange_strong(expected, true)) return {};
  for (;;) {
    if (auto st = wait.BackoffRetry(watch_ctx_); !st) {
      return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kReconnectBackoffFailed));
    }
    auto next = factory_(watch_ctx_);
    if (next) {
      std::shared_ptr<amqp::Connection> old;
      {
        std::lock_guard lock(conn_mu_);
        old = std::exchange(conn_, *next);
      }
      reconnecting_.store(false);
      return {};
    }
    Log().InfofWithCtx(watch_ctx_, error_texts::kFactoryFailed, next.error().Message().c_str());
  }
}

void Connection::Broadcast(Notice::Kind kind, const rt::Error& err) {
  std::unique_lock lock(mu_);
  std::vector<std::shared_ptr<NoticeQueue>> taken;
  // A queue subscribed to either list hears this notice: one that listened only for the other
  // kind would otherwise wait for ever, since both lists are emptied here.
  for (auto* list : {&notify_close_, &notify_reconnect_}) {
    for (auto& q : *list) {
      if (std::find(taken.begin(), taken.end(), q) == taken.end()) taken.push_back(q);
    }
    list->clear();
  }
  Log().InfolnWithCtx(watch_ctx_,
                      kind == Notice::Kind::Close ? error_texts::kBroadcastClose : error_texts::kBroadcastReconnect);
  for (auto& q : taken) {
    // Each queue has room for one notice, so this never blocks.
    (void)q->Send(rt::Context::Background(), Notice{kind, err});
    q->Close();
  }
}

void Connection::Close(const rt::Context& ctx) {
  if (close_requested_.exchange(true)) return;
  bool expected = false;
  if (!reconnecting_.compare_exchange_strong(expected, true)) {
    // A reconnection is running: it must not bring the connection back. Ending the watcher's
    // context stops it; subscribers hear that the reconnection failed.
    stop_watch_();
    return;
  }
  try {
    if (auto st = Current()->Close(); !st) {
      Log().ErrorfWithCtx(ctx, error_texts::kCloseFailed, st.error().Message().c_str());
    }
  } catch (const std::exception& e) {
    Log().ErrorfWithCtx(ctx, error_texts::kCloseRecover, e.what());
  }
}

}  // namespace rabbitmq
