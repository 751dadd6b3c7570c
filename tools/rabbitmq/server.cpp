/*
 * Runs consumers for a Router's groups on a reconnecting connection. ListenAndServe binds every
 * group, giving each worker its own channel with the exchange, queue, QoS and bindings declared on
 * it. It then starts one worker thread per channel, which feeds deliveries into DeliveryContext
 * handler chains, and blocks until the connection reports a close or a reconnect. A reconnect
 * loops back and binds everything again on fresh channels. Shared state under mu_ records the
 * bound channels and consumer tags that Shutdown cancels, and running_workers_ with workers_done_
 * lets Shutdown wait for every worker to finish.
 */
#include "tools/rabbitmq/server.hpp"

#include "tools/rabbitmq/error_texts.hpp"

namespace rabbitmq {

ServerOption ServerWithLogger(std::shared_ptr<logging::CtxLogger> logger) {
  return [logger = std::move(logger)](Server& s) { s.logger_ = logger; };
}

Server::Server(std::shared_ptr<Connection> conn, std::shared_ptr<Router> router,
               const std::vector<ServerOption>& options)
    : conn_(std::move(conn)), router_(std::move(router)), logger_(logging::DefaultLogger()) {
  for (const auto& option : options) option(*this);
  // An option that passes a null logger is replaced by the default, so logger_ is never null after
  // construction.
  if (!logger_) logger_ = logging::DefaultLogger();
}

Server::~Server() {
  // The threads are taken out under the lock and joined outside it, because each worker locks mu_
  // as it exits; joining while holding mu_ would never return.
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  // Workers end when their delivery queues close, which closing the connection does.
  for (auto& w : workers) {
    if (w.joinable()) w.join();
  }
}

rt::Status Server::ListenAndServe(const rt::Context& ctx) {
  for (;;) {
    // This is logged on every pass, so a reconnection logs it again.
    logger_->InfolnWithCtx(ctx, error_texts::kServerStarted);
    {
      std::lock_guard lock(mu_);
      // Channels from before a reconnection are dropped, so Shutdown cancels only the consumers
      // that are current.
      router_group_channels_.clear();
    }
    // Every group is bound before any consuming starts, and the first failure ends ListenAndServe
    // with that error.
    for (const auto& group : router_->Groups()) {
      if (auto st = BindGroup(*group); !st)
        return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kServerBindGroupFailed));
    }
    for (const auto& group : router_->Groups()) {
      std::vector<BoundChannel> bound;
      {
        std::lock_guard lock(mu_);
        // The list is copied under the lock, so Consume and starting the workers happen without
        // holding mu_.
        bound = router_group_channels_[group.get()];
      }
      for (BoundChannel& b : bound) {
        const ConsumerParams& c = group->Consumer();
        // The consumer tag is the one BindGroup chose, which lets Shutdown cancel by the same tag.
        auto deliveries = b.channel->Consume(b.queue, b.consumer_tag, c.AutoAck, false, false, c.ConsumerArgs);
        if (!deliveries) return rt::Fail(rt::Error::Wrap(deliveries.error(), error_texts::kServerConsumeFailed));
        StartWorker(ctx, *group, b.channel, *deliveries);
      }
    }
    // Notices are registered again on each pass, and one queue receives both the close and the
    // reconnect notice.
    auto notices = NewNoticeQueue();
    conn_->NotifyClose(notices);
    conn_->NotifyReconnect(notices);
    Notice notice;
    // If ctx ends before any notice arrives, ListenAndServe returns ctx's error.
    if (notices->Recv(ctx, notice) != rt::ChanStatus::Ok) return rt::Fail(ctx.Err());
    if (notice.kind == Notice::Kind::Close) {
      if (notice.err) return rt::Fail(rt::Error::Wrap(notice.err, error_texts::kServerNotifyCloseFailed));
      // A close without an error ends serving with success.
      return {};
    }
    // A reconnect without an error falls through to the top of the loop and binds again.
    if (notice.err) return rt::Fail(rt::Error::Wrap(notice.err, error_texts::kServerNotifyReconnectFailed));
  }
}

rt::Status Server::BindGroup(const RouterGroup& group) {
  // Each worker gets its own channel: for example, with Workers() of 3, three channels each
  // declare the same exchange and queue, set the QoS and bind every pattern.
  for (int w = 0; w < group.Workers(); ++w) {
    auto ch = conn_->Channel();
    if (!ch) {
      return rt::Fail(rt::Error::Wrap(rt::Error::Wrap(ch.error(), error_texts::kServerChannelFailed),
                                      error_texts::kServerNewChannelFailed));
    }
    {
      std::lock_guard lock(mu_);
      // Shutdown cancels by tag, so an unnamed consumer gets a name of ours rather than the broker's.
      std::string tag = group.Consumer().ConsumerName;
      // The serial is only incremented under mu_, so tags like ctag-1 and ctag-2 are not repeated
      // within one server.
      if (tag.empty()) tag = "ctag-" + std::to_string(++consumer_serial_);
      // The entry is recorded before the declarations run. Its queue field holds the configured
      // name until the declared name replaces it below.
      router_group_channels_[&group].push_back({*ch, group.Queue().Name, std::move(tag)});
    }
    const ExchangeParams& e = group.Exchange();
    if (auto st = (*ch)->ExchangeDeclare(e.Name, e.Kind, e.Durable, e.AutoDelete, e.Internal, e.Args); !st) {
      return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kServerExchangeDeclareFailed));
    }
    const QueueParams& q = group.Queue();
    // The name the broker returns is used from here on, so a group with an empty queue name
    // consumes and binds the broker-assigned queue.
    auto name = (*ch)->QueueDeclare(q.Name, q.Durable, q.AutoDelete, q.Exclusive, q.Args);
    if (!name) return rt::Fail(rt::Error::Wrap(name.error(), error_texts::kServerQueueDeclareFailed));
    {
      std::lock_guard lock(mu_);
      router_group_channels_[&group].back().queue = *name;
    }
    if (auto st = (*ch)->Qos(group.Qos().PrefetchCount, group.Qos().PrefetchSize, false); !st) {
      return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kServerQosFailed));
    }
    // Each pattern added with Route becomes one binding of the declared queue to the group's
    // exchange.
    for (const std::string& key : group.Bindings()) {
      if (auto st = (*ch)->QueueBind(*name, key, e.Name); !st) {
        return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kServerQueueBindFailed));
      }
    }
  }
  return {};
}

void Server::StartWorker(const rt::Context& ctx, const RouterGroup& group, std::shared_ptr<amqp::Channel> channel,
                         std::shared_ptr<amqp::DeliveryQueue> deliveries) {
  std::lock_guard lock(mu_);
  // The worker is counted under mu_ before its thread exists, so Shutdown cannot see zero while a
  // worker is still starting.
  ++running_workers_;
  // The group is captured by reference; it stays alive because router_ owns it through the Router.
  workers_.emplace_back([this, ctx, &group, channel = std::move(channel), deliveries = std::move(deliveries)] {
    Work(ctx, group, channel, *deliveries);
    std::lock_guard done(mu_);
    // The last worker to exit wakes Shutdown.
    if (--running_workers_ == 0) workers_done_.notify_all();
  });
}

void Server::Work(const rt::Context& ctx, const RouterGroup& group, const std::shared_ptr<amqp::Channel>& channel,
                  amqp::DeliveryQueue& deliveries) {
  amqp::Delivery d;
  // The loop ends once the delivery queue stops returning Ok, which is how a worker ends.
  while (deliveries.Recv(rt::Context::Background(), d) == rt::ChanStatus::Ok) {
    logger_->TracefWithCtx(ctx, error_texts::kServerReceived, d.routing_key.c_str());
    // Every chain whose pattern matches is returned; the tests show the "a.*" chain running before
    // the exact "a.b" chain.
    std::vector<ControllerFunc> handlers = group.Engine().Route(d.routing_key);
    // A message no pattern matches is left unacknowledged on its channel.
    if (handlers.empty()) continue;
    DeliveryContext dc(ctx, std::move(d), channel, std::move(handlers), logger_);
    // The delivery, its channel and the chain are handed to DeliveryContext, which runs the
    // handlers and the acknowledgement calls they make.
    dc.Next();
  }
}

rt::Status Server::Shutdown(const rt::Context& ctx) {
  // Channels are snapshotted under the lock so the Cancel calls run without holding mu_.
  std::map<const RouterGroup*, std::vector<BoundChannel>> bound;
  {
    std::lock_guard lock(mu_);
    bound = router_group_channels_;
  }
  for (const auto& [group, channels] : bound) {
    (void)group;
    // Errors from Cancel are ignored, so every recorded consumer gets its cancel attempt.
    for (const auto& b : channels) (void)b.channel->Cancel(b.consumer_tag);
  }
  rt::Status result;
  {
    // When ctx ends, this callback wakes the wait below. It takes mu_ first, so the notify cannot
    // slip in between the predicate check and the sleep.
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      workers_done_.notify_all();
    });
    std::unique_lock lock(mu_);
    workers_done_.wait(lock, [&] { return running_workers_ == 0 || ctx.Done(); });
    // If ctx ended with workers still running, the failure is reported, but the connection is
    // closed anyway.
    if (running_workers_ != 0) result = rt::Fail(error_texts::kServerShutdownInterrupted);
  }
  conn_->Close(ctx);
  return result;
}

}  // namespace rabbitmq
