/*
 * Wraps a rabbitmq-c connection state behind one mutex. Dial connects and logs in, then starts a
 * pump thread that, between callers, drains incoming frames: deliveries go to consumer queues,
 * publisher confirms to confirm queues, and broker closes tear down a channel or the whole
 * connection. Each channel operation takes the same lock, checks the channel with UsableLocked,
 * sends its method and passes the outcome through CheckReplyLocked or CheckStatusLocked, which
 * close the channel or end the connection on failure. Frames rabbitmq-c buffers during an
 * operation are handed to the pump through an eventfd wake, and EndLocked alone sets ended_.
 */
#include "tools/amqp/connection.hpp"

#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>

#include "tools/amqp/channel.hpp"
#include "tools/amqp/error_texts.hpp"
#include "tools/amqp/errors.hpp"
#include "tools/amqp/uri.hpp"
#include "tools/net/dial.hpp"

namespace amqp {
namespace {

using namespace std::chrono_literals;

// How long the pump waits for the socket between passes; heartbeats are due every few seconds,
// so a pass at least this often keeps them going even on an idle connection.
constexpr auto kPumpInterval = 500ms;
// Replies to channel operations; a broker that stops answering must not hold the lock for ever.
constexpr timeval kRpcTimeout{15, 0};
// A pass reads frames with this wait, the shortest rabbitmq-c turns into a heartbeat check.
constexpr timeval kFrameWait{0, 1000};
// Close waits this long for an operation in flight before it cuts the socket under it.
constexpr auto kCloseGrace = 2s;

// Clamps to at least 1 ms so a used-up or negative budget still gives a short positive timeout;
// 2500 ms becomes {2, 500000}.
timeval ToTimeval(std::chrono::milliseconds d) {
  if (d < 1ms) d = 1ms;
  return timeval{static_cast<time_t>(d.count() / 1000), static_cast<suseconds_t>((d.count() % 1000) * 1000)};
}

// Formats the local end of the socket as host:port, IPv6 in brackets, or an empty string if
// getsockname fails; any family other than AF_INET is read as IPv6.
std::string SocketAddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
  inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
  return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
}

}  // namespace

// Runs in a fixed order: parse the URI, dial within setup_limit, hand the fd to rabbitmq-c, log in
// with whatever of setup_limit is left, then set the per-call reply timeout and start the pump. A
// failed login is reported with host:port, IPv6 hosts in brackets, and with the context's own
// error in place of the login error when the context has ended.
rt::Result<std::shared_ptr<Connection>> Connection::Dial(const rt::Context& ctx, const std::string& url,
                                                         const DialConfig& cfg) {
  auto uri = ParseUri(url);
  if (!uri) return rt::Fail(uri.error());
  const auto started = rt::Clock::now();
  auto sock = net::Dial(ctx, uri->host, uri->port, cfg.setup_limit);
  if (!sock) return rt::Fail(sock.error());
  const int fd = sock->Get();
  // Read before the fd is handed over; it becomes local_addr_.
  const std::string local = SocketAddress(fd);

  amqp_connection_state_t state = amqp_new_connection();
  amqp_socket_t* socket = amqp_tcp_socket_new(state);
  if (socket == nullptr) {
    amqp_destroy_connection(state);
    return rt::Fail(LibraryError(AMQP_STATUS_NO_MEMORY));
  }
  // Release takes ownership out of sock so it no longer closes the fd; from here on
  // amqp_destroy_connection closes it, on the failure path and in the destructor alike.
  amqp_tcp_socket_set_sockfd(socket, sock->Release());  // rabbitmq-c closes it from now on
  // The handshake gets only what dialing left of setup_limit: with a 10 s limit and 3 s spent
  // dialing, 7 s remain; an overrun becomes 1 ms through ToTimeval.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(cfg.setup_limit - (rt::Clock::now() - started));
  timeval handshake = ToTimeval(left);
  amqp_set_handshake_timeout(state, &handshake);

  amqp_rpc_reply_t reply;
  {
    // Shutting the socket down ends a handshake that blocks in a read.
    rt::DoneRegistration cut = ctx.OnDone([fd] { ::shutdown(fd, SHUT_RDWR); });
    reply = amqp_login(state, uri->vhost.c_str(), 0, AMQP_DEFAULT_FRAME_SIZE, static_cast<int>(cfg.heartbeat.count()),
                       AMQP_SASL_METHOD_PLAIN, uri->user.c_str(), uri->password.c_str());
  }
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
    rt::Error err = ReplyError(reply);
    amqp_destroy_connection(state);
    const std::string where = uri->host.find(':') != std::string::npos ? "[" + uri->host + "]" : uri->host;
    if (ctx.Done()) err = ctx.Err();
    return rt::Fail(rt::Error::Wrap(err, error_texts::kLoginPrefix + where + ":" + std::to_string(uri->port)));
  }
  // Set only after login, so the handshake is bounded by the handshake timeout alone; later
  // replies wait at most kRpcTimeout.
  timeval rpc = kRpcTimeout;
  amqp_set_rpc_timeout(state, &rpc);
  std::shared_ptr<Connection> conn(new Connection(state, fd, local));
  // The pump gets its own cancellable context built on Background rather than ctx, so it outlives
  // the dialing call and stops only through stop_pump_.
  auto [pump_ctx, stop_pump] = rt::WithCancel(rt::Context::Background());
  conn->stop_pump_ = std::move(stop_pump);
  // A raw pointer keeps the thread from holding the Connection alive; the destructor stops and
  // joins the thread before state_ is destroyed.
  conn->pump_ = std::thread([raw = conn.get(), pump_ctx] { raw->Pump(pump_ctx); });
  return conn;
}

// wake_fd_ is non-blocking so Pump's read after poll cannot hang; if eventfd fails it is -1 and
// Wake does nothing.
Connection::Connection(amqp_connection_state_t state, int fd, std::string local_addr)
    : state_(state), fd_(fd), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), local_addr_(std::move(local_addr)) {}

// Closes politely if still open, then stops and joins the pump before destroying state_, since the
// pump reads state_ on every pass.
Connection::~Connection() {
  if (!ended_.load()) (void)Close();
  if (pump_.joinable()) {
    stop_pump_();
    pump_.join();
  }
  amqp_destroy_connection(state_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Each write adds to the eventfd counter and Pump clears it with one read, so any number of wakes
// collapses into one extra pass.
void Connection::Wake() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

// Each pass drains under the lock, then waits without it on the socket, the wake eventfd and the
// stop context for at most kPumpInterval. Waiting unlocked lets operations run; the wake fd covers
// frames rabbitmq-c has already buffered, which never make the socket readable.
void Connection::Pump(const rt::Context& stop) {
  while (!stop.Done()) {
    {
      std::lock_guard lock(mu_);
      if (ended_.load()) return;
      DrainLocked();
      // Draining can end the connection, for example on a broker connection.close.
      if (ended_.load()) return;
    }
    pollfd fds[3] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
    (void)::poll(fds, 3, static_cast<int>(std::chrono::milliseconds(kPumpInterval).count()));
    if (fds[1].revents & POLLIN) {
      std::uint64_t n = 0;
      (void)!::read(wake_fd_, &n, sizeof n);
    }
  }
}

// Reads with a 1 ms wait per try. A delivery is copied out and routed; UNEXPECTED_STATE means the
// next frame is no delivery, so it is read as a raw frame and handled as a method; a timeout means
// nothing more is pending. Any other failure ends the connection.
void Connection::DrainLocked() {
  for (;;) {
    amqp_envelope_t envelope;
    timeval wait = kFrameWait;
    amqp_rpc_reply_t r = amqp_consume_message(state_, &envelope, &wait, 0);
    if (r.reply_type == AMQP_RESPONSE_NORMAL) {
      Delivery d;
      d.consumer_tag = Text(envelope.consumer_tag);
      d.exchange = Text(envelope.exchange);
      d.routing_key = Text(envelope.routing_key);
      d.delivery_tag = envelope.delivery_tag;
      d.redelivered = envelope.redelivered != 0;
      d.body = Text(envelope.message.body);
      const amqp_basic_properties_t& p = envelope.message.properties;
      if (p._flags & AMQP_BASIC_CONTENT_TYPE_FLAG) d.content_type = Text(p.content_type);
      if (p._flags & AMQP_BASIC_HEADERS_FLAG) d.headers = FromWire(p.headers);
      const std::uint16_t ch = envelope.channel;
      // Every field was copied into d before this, because destroying the envelope frees the
      // memory its byte fields point into.
      amqp_destroy_envelope(&envelope);
      auto it = consumers_.find({ch, d.consumer_tag});
      // A delivery for a consumer no longer registered is dropped here without an ack;
      // acknowledger is null when the Channel object was already released.
      if (it != consumers_.end()) {
        d.acknowledger = it->second.channel.lock();
        (void)it->second.queue->Send(rt::Context::Background(), std::move(d));
      }
      continue;
    }
    if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && r.library_error == AMQP_STATUS_UNEXPECTED_STATE) {
      amqp_frame_t frame;
      timeval now = kFrameWait;
      const int st = amqp_simple_wait_frame_noblock(state_, &frame, &now);
      if (st != AMQP_STATUS_OK) {
        // A timeout means no whole frame is buffered; any other status is a socket or framing
        // failure and ends the connection.
        if (st != AMQP_STATUS_TIMEOUT) EndLocked(LibraryError(st));
        break;
      }
      // Frames that are not methods, such as heartbeats, are just consumed.
      if (frame.frame_type == AMQP_FRAME_METHOD) HandleMethodLocked(frame);
      if (ended_.load()) break;
      continue;
    }
    if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && r.library_error == AMQP_STATUS_TIMEOUT) break;
    EndLocked(ReplyError(r));
    break;
  }
  // Lets rabbitmq-c free its frame memory when nothing is left pending.
  amqp_maybe_release_buffers(state_);
}

// Handles methods the broker sends on its own: channel and connection closes are answered with
// close-ok before local teardown, consumer cancels close that consumer's queue, confirms go to the
// channel's confirm queue, and a return's content is read and thrown away so the next frame lines
// up. Anything else is ignored.
void Connection::HandleMethodLocked(const amqp_frame_t& frame) {
  switch (frame.payload.method.id) {
    case AMQP_CHANNEL_CLOSE_METHOD: {
      const auto* m = static_cast<const amqp_channel_close_t*>(frame.payload.method.decoded);
      rt::Error err = ServerException(m->reply_code, Text(m->reply_text));
      amqp_channel_close_ok_t ok{};
      (void)amqp_send_method(state_, frame.channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
      CloseChannelLocked(frame.channel, err);
      break;
    }
    case AMQP_CONNECTION_CLOSE_METHOD: {
      const auto* m = static_cast<const amqp_connection_close_t*>(frame.payload.method.decoded);
      rt::Error err = ServerException(m->reply_code, Text(m->reply_text));
      amqp_connection_close_ok_t ok{};
      (void)amqp_send_method(state_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
      EndLocked(err);
      break;
    }
    case AMQP_BASIC_CANCEL_METHOD: {  // the broker ended a consumer (its queue was deleted)
      const auto* m = static_cast<const amqp_basic_cancel_t*>(frame.payload.method.decoded);
      auto it = consumers_.find({frame.channel, Text(m->consumer_tag)});
      if (it != consumers_.end()) {
        it->second.queue->Close();
        consumers_.erase(it);
      }
      break;
    }
    case AMQP_BASIC_ACK_METHOD: {  // publisher confirms
      const auto* m = static_cast<const amqp_basic_ack_t*>(frame.payload.method.decoded);
      ConfirmLocked(frame.channel, {.delivery_tag = m->delivery_tag, .multiple = m->multiple != 0, .ack = true});
      break;
    }
    case AMQP_BASIC_NACK_METHOD: {
      const auto* m = static_cast<const amqp_basic_nack_t*>(frame.payload.method.decoded);
      ConfirmLocked(frame.channel, {.delivery_tag = m->delivery_tag, .multiple = m->multiple != 0, .ack = false});
      break;
    }
    case AMQP_BASIC_RETURN_METHOD: {  // an unroutable mandatory message: its content follows
      amqp_message_t msg;
      amqp_rpc_reply_t r = amqp_read_message(state_, frame.channel, &msg, 0);
      if (r.reply_type == AMQP_RESPONSE_NORMAL) amqp_destroy_message(&msg);
      break;
    }
    default:
      break;
  }
}

// Confirmations for a channel not in confirm mode are dropped.
void Connection::ConfirmLocked(std::uint16_t ch, const Confirmation& c) {
  auto it = confirming_.find(ch);
  if (it == confirming_.end()) return;
  (void)it->second.queue->Send(rt::Context::Background(), c);  // unbounded: never waits
}

// Frames kept in rabbitmq-c's buffers do not make the socket readable, so without this wake the
// pump could leave them until its next kPumpInterval tick.
void Connection::WakeForReadAheadLocked() {
  if (amqp_frames_enqueued(state_) || amqp_data_in_buffer(state_)) Wake();
}

// ended_.exchange lets the teardown run once only. Closing every queue lets its reader see the
// end; close subscribers get err first, unless it is empty as on a requested Close. The final Wake
// lets the pump see ended_ and return.
void Connection::EndLocked(const rt::Error& err) {
  if (ended_.exchange(true)) return;
  ::shutdown(fd_, SHUT_RDWR);
  for (auto& [key, consumer] : consumers_) consumer.queue->Close();
  consumers_.clear();
  for (auto& [ch, confirming] : confirming_) confirming.queue->Close();
  confirming_.clear();
  for (auto& q : close_subs_) {
    if (err) (void)q->Send(rt::Context::Background(), err);
    q->Close();
  }
  close_subs_.clear();
  Wake();
}

// The error is kept per id so later calls on the channel fail with the broker's reason instead of
// a plain not-open; a local close records not-open. The channel's confirm queue and all its
// consumers' queues are closed.
void Connection::CloseChannelLocked(std::uint16_t ch, const rt::Error& err) {
  open_channels_.erase(ch);
  if (auto it = confirming_.find(ch); it != confirming_.end()) {
    it->second.queue->Close();
    confirming_.erase(it);
  }
  closed_channels_[ch] = err ? err : rt::Error::New(error_texts::kNotOpen);
  for (auto it = consumers_.begin(); it != consumers_.end();) {
    if (it->first.first == ch) {
      it->second.queue->Close();
      it = consumers_.erase(it);
    } else {
      ++it;
    }
  }
}

// A subscriber arriving after the end gets not-open unless the end came from Close, and its queue
// is closed at once, so it never waits in vain.
void Connection::NotifyClose(std::shared_ptr<CloseQueue> q) {
  std::lock_guard lock(mu_);
  if (ended_.load()) {
    if (!requested_close_) (void)q->Send(rt::Context::Background(), rt::Error::New(error_texts::kNotOpen));
    q->Close();
    return;
  }
  close_subs_.push_back(std::move(q));
}

// After the lock is held, an ended connection answers not-open. The reply timeout drops to 2 s so
// an unanswered close cannot stall, and EndLocked runs whatever the reply, with an empty error so
// subscribers only see their queues closed.
rt::Status Connection::Close() {
  std::unique_lock lock(mu_, std::defer_lock);
  if (!lock.try_lock_for(kCloseGrace)) {
    // An operation blocks in a read: cut it short, it then fails and lets go of the lock.
    ::shutdown(fd_, SHUT_RDWR);
    lock.lock();
  }
  if (ended_.load()) return rt::Fail(error_texts::kNotOpen);
  // Read by NotifyClose to tell a requested end from a failure.
  requested_close_ = true;
  timeval quick{2, 0};
  amqp_set_rpc_timeout(state_, &quick);
  rt::Error err = ReplyError(amqp_connection_close(state_, AMQP_REPLY_SUCCESS));
  EndLocked({});
  if (err) return rt::Fail(err);
  return {};
}

// Ids rotate from next_channel_ up to the negotiated channel max, 65535 when the broker sets none,
// then wrap to 1, skipping ids still open: with max 3 and ids 1 and 2 open, starting at 1 it tries
// 1, 2 and takes 3. id 0 marks that none was free, and 0 is never a candidate after a wrap.
rt::Result<std::shared_ptr<Channel>> Connection::OpenChannel() {
  std::lock_guard lock(mu_);
  if (ended_.load()) return rt::Fail(error_texts::kNotOpen);
  const int max = amqp_get_channel_max(state_) > 0 ? amqp_get_channel_max(state_) : 65535;
  std::uint16_t id = 0;
  for (int tries = 0; tries < max; ++tries) {
    std::uint16_t candidate = next_channel_;
    next_channel_ = static_cast<std::uint16_t>(next_channel_ >= max ? 1 : next_channel_ + 1);
    if (!open_channels_.contains(candidate)) {
      id = candidate;
      break;
    }
  }
  if (id == 0) return rt::Fail(error_texts::kNoFreeChannel);
  amqp_channel_open(state_, id);
  // A refusal goes through CheckReplyLocked, which may close this channel or end the connection.
  if (auto st = CheckReplyLocked(id, amqp_get_rpc_reply(state_)); !st) return rt::Fail(st.error());
  open_channels_.insert(id);
  // Reusing an id clears the error its previous channel closed with.
  closed_channels_.erase(id);
  Wake();
  return std::make_shared<Channel>(weak_from_this(), id);
}

// Order matters: an ended connection comes before a stored channel error, which comes before an id
// that was never opened.
rt::Status Connection::UsableLocked(std::uint16_t ch) const {
  if (ended_.load()) return rt::Fail(error_texts::kNotOpen);
  if (auto it = closed_channels_.find(ch); it != closed_channels_.end()) return rt::Fail(it->second);
  if (!open_channels_.contains(ch)) return rt::Fail(error_texts::kNotOpen);
  return {};
}

// A broker channel.close closes only that channel, answered with close-ok; a broker
// connection.close or any library failure ends the whole connection.
rt::Status Connection::CheckReplyLocked(std::uint16_t ch, const amqp_rpc_reply_t& reply) {
  if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
    // Waiting for the reply, rabbitmq-c kept every other frame for later.
    WakeForReadAheadLocked();
    return {};
  }
  rt::Error err = ReplyError(reply);
  if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
    amqp_channel_close_ok_t ok{};
    (void)amqp_send_method(state_, ch, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
    CloseChannelLocked(ch, err);
  } else if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
    amqp_connection_close_ok_t ok{};
    (void)amqp_send_method(state_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
    EndLocked(err);
  } else {
    // A socket failure or a reply that never came: the connection's framing is lost.
    EndLocked(err);
  }
  return rt::Fail(err);
}

rt::Status Connection::CheckStatusLocked(int status) {
  if (status == AMQP_STATUS_OK) return {};
  rt::Error err = LibraryError(status);
  // These two statuses leave the connection open; every other failing status ends it.
  if (status != AMQP_STATUS_TABLE_TOO_BIG && status != AMQP_STATUS_INVALID_PARAMETER) EndLocked(err);
  return rt::Fail(err);
}

rt::Status Connection::ExchangeDeclare(std::uint16_t ch, const std::string& name, const std::string& kind, bool durable,
                                       bool auto_delete, bool internal, const Table& args) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return st;
  WireTable wire(args);
  amqp_exchange_declare(state_, ch, Bytes(name), Bytes(kind), 0, durable, auto_delete, internal, wire.Get());
  return CheckReplyLocked(ch, amqp_get_rpc_reply(state_));
}

rt::Result<std::string> Connection::QueueDeclare(std::uint16_t ch, const std::string& name, bool durable,
                                                 bool auto_delete, bool exclusive, const Table& args) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return rt::Fail(st.error());
  WireTable wire(args);
  amqp_queue_declare_ok_t* ok =
      amqp_queue_declare(state_, ch, Bytes(name), 0, durable, exclusive, auto_delete, wire.Get());
  if (auto st = CheckReplyLocked(ch, amqp_get_rpc_reply(state_)); !st) return rt::Fail(st.error());
  // A normal reply without a decoded method is reported as no reply.
  if (ok == nullptr) return rt::Fail(error_texts::kNoReply);
  return Text(ok->queue);
}

rt::Status Connection::QueueBind(std::uint16_t ch, const std::string& queue, const std::string& key,
                                 const std::string& exchange, const Table& args) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return st;
  WireTable wire(args);
  amqp_queue_bind(state_, ch, Bytes(queue), Bytes(exchange), Bytes(key), wire.Get());
  return CheckReplyLocked(ch, amqp_get_rpc_reply(state_));
}

rt::Status Connection::Qos(std::uint16_t ch, int prefetch_count, int prefetch_size, bool global) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return st;
  // rabbitmq-c takes the size before the count; both are narrowed to their field widths.
  amqp_basic_qos(state_, ch, static_cast<std::uint32_t>(prefetch_size), static_cast<std::uint16_t>(prefetch_count),
                 global);
  return CheckReplyLocked(ch, amqp_get_rpc_reply(state_));
}

rt::Result<std::shared_ptr<DeliveryQueue>> Connection::Consume(std::uint16_t ch, const std::shared_ptr<Channel>& self,
                                                               const std::string& queue, const std::string& tag,
                                                               bool auto_ack, bool exclusive, bool no_local,
                                                               const Table& args) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return rt::Fail(st.error());
  WireTable wire(args);
  amqp_basic_consume_ok_t* ok =
      amqp_basic_consume(state_, ch, Bytes(queue), Bytes(tag), no_local, auto_ack, exclusive, wire.Get());
  if (auto st = CheckReplyLocked(ch, amqp_get_rpc_reply(state_)); !st) return rt::Fail(st.error());
  if (ok == nullptr) return rt::Fail(error_texts::kNoReply);
  auto q = NewDeliveryQueue();
  // Keyed by the tag the broker answered, which it chooses itself when tag is empty.
  consumers_[{ch, Text(ok->consumer_tag)}] = Consumer{self, q};
  Wake();
  return q;
}

rt::Status Connection::Cancel(std::uint16_t ch, const std::string& tag) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return st;
  amqp_basic_cancel(state_, ch, Bytes(tag));
  // The local consumer is removed even when the cancel failed, and its queue closed so its reader
  // sees the end.
  rt::Status st = CheckReplyLocked(ch, amqp_get_rpc_reply(state_));
  if (auto it = consumers_.find({ch, tag}); it != consumers_.end()) {
    it->second.queue->Close();
    consumers_.erase(it);
  }
  return st;
}

rt::Result<std::shared_ptr<ConfirmQueue>> Connection::Confirm(std::uint16_t ch) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return rt::Fail(st.error());
  // Already in confirm mode: the same queue is answered and no second confirm.select is sent.
  if (auto it = confirming_.find(ch); it != confirming_.end()) return it->second.queue;
  amqp_confirm_select(state_, ch);
  if (auto st = CheckReplyLocked(ch, amqp_get_rpc_reply(state_)); !st) return rt::Fail(st.error());
  auto queue = std::make_shared<ConfirmQueue>(std::numeric_limits<std::size_t>::max());
  // Tags start at 1, matching how the broker numbers a confirming channel's publishes.
  confirming_[ch] = Confirming{.next_tag = 1, .queue = queue};
  return queue;
}

rt::Result<std::uint64_t> Connection::Publish(std::uint16_t ch, const std::string& exchange, const std::string& key,
                                              bool mandatory, bool immediate, const Message& msg) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return rt::Fail(st.error());
  amqp_basic_properties_t props{};
  props._flags = 0;
  if (!msg.content_type.empty()) {
    props._flags |= AMQP_BASIC_CONTENT_TYPE_FLAG;
    props.content_type = Bytes(msg.content_type);
  }
  // headers lives in this scope so props.headers stays valid through amqp_basic_publish.
  std::optional<WireTable> headers;
  if (msg.headers) {
    headers.emplace(*msg.headers);
    props._flags |= AMQP_BASIC_HEADERS_FLAG;
    props.headers = headers->Get();
  }
  const int status =
      amqp_basic_publish(state_, ch, Bytes(exchange), Bytes(key), mandatory, immediate, &props, Bytes(msg.body));
  if (auto st = CheckStatusLocked(status); !st) return rt::Fail(st.error());
  // A publish that had to wait for the socket reads what the broker sent meanwhile
  // (confirmations among it) into rabbitmq-c's buffers.
  WakeForReadAheadLocked();
  auto it = confirming_.find(ch);
  // Channels not in confirm mode answer 0.
  if (it == confirming_.end()) return std::uint64_t{0};
  return it->second.next_tag++;
}

rt::Status Connection::Ack(std::uint16_t ch, std::uint64_t tag, bool multiple) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return st;
  // Ack and Reject get no reply from the broker, so only the local send status is checked.
  return CheckStatusLocked(amqp_basic_ack(state_, ch, tag, multiple));
}

rt::Status Connection::Reject(std::uint16_t ch, std::uint64_t tag, bool requeue) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return st;
  return CheckStatusLocked(amqp_basic_reject(state_, ch, tag, requeue));
}

rt::Status Connection::CloseChannel(std::uint16_t ch) {
  std::lock_guard lock(mu_);
  if (auto st = UsableLocked(ch); !st) return st;
  // The channel is marked closed locally whatever the reply, so later calls on the id fail with
  // not-open.
  rt::Error err = ReplyError(amqp_channel_close(state_, ch, AMQP_REPLY_SUCCESS));
  CloseChannelLocked(ch, {});
  if (err) return rt::Fail(err);
  return {};
}

}  // namespace amqp
