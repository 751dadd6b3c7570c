#include "tools/web/event_loop.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cerrno>
#include <cstring>
#include <limits>

#include "tools/web/listener.hpp"
#include "tools/web/response_head.hpp"
#include "tools/web/socket_write.hpp"

namespace web::detail {
namespace http = boost::beast::http;
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadChunk = 64 * 1024;
// How often deadlines are checked; limits are enforced to within this much.
constexpr auto kSweepEvery = 100ms;
// After an error answer the client may still be sending; closing with unread input would
// reset the connection and could destroy the answer before the client reads it. So the
// socket stays open this long (or until the client leaves), without a thread.
constexpr auto kLingerAfterRefusal = 500ms;
constexpr std::size_t kDiscardAfterBadRequest = 8u << 20;
// A queue that makes no progress for this long means every worker is blocked in a handler.
constexpr auto kWorkerStall = 5ms;
constexpr std::uint32_t kConnEvents = EPOLLIN | EPOLLRDHUP | EPOLLET;
// A client that closed its sending side while its request runs may have closed its socket
// altogether: an orderly close looks the same on the wire until something is sent to it. When
// nothing can be sent (an HTTP/1.0 client, an answer already under way that waits long between
// writes), keep-alive probes are the fallback: the peer's kernel keeps a closed socket's end
// about a minute (FIN_WAIT2) and then resets the probes, so such a departure is noticed that
// much later, while a client that only half-closed goes on answering them. Seconds.
constexpr int kProbeIdle = 1;
constexpr int kProbeInterval = 1;
constexpr int kProbeCount = 2;

// epoll tags for the two descriptors that are not connections.
char listener_tag;
char wake_tag;

std::size_t MinWorkers() { return std::max(2u, std::thread::hardware_concurrency()); }

bool Reading(Connection::Phase p) {
  return p == Connection::Phase::kIdle || p == Connection::Phase::kHead || p == Connection::Phase::kBody;
}

}  // namespace

EventLoop::EventLoop(const ServerOptions& options, const Handler& handler)
    : options_(options),
      handler_(handler),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      scratch_(new char[kReadChunk]),
      reserved_pool_(1, std::max<std::size_t>(options.reserved_workers, 1), kWorkerStall),
      pool_(std::min(MinWorkers(), std::max<std::size_t>(options.max_running_requests, 1)),
            std::max<std::size_t>(options.max_running_requests, 1), kWorkerStall) {
  env_.handler = &handler_;
  env_.stop = stop_.first;
  env_.closing = &closing_;
  env_.write_stall = options.write_stall_timeout;
}

EventLoop::~EventLoop() {
  killed_.store(true);
  closing_.store(true);
  stop_.second();
  Wake();
  if (thread_.joinable()) thread_.join();
}

rt::Status EventLoop::Start(net::Socket listener, rt::Context base) {
  if (!epoll_.Valid() || !wake_.Valid()) return rt::Fail(std::string("web server: epoll: ") + std::strerror(errno));
  listener_ = std::move(listener);
  env_.base = std::move(base);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &wake_tag;
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &ev);
  ev.data.ptr = &listener_tag;
  if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, listener_.Get(), &ev) != 0) {
    return rt::Fail(std::string("web server: epoll: ") + std::strerror(errno));
  }
  listening_ = true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    return rt::Fail(std::string("web server: ") + e.what());
  }
  return {};
}

rt::Status EventLoop::WaitServing() {
  std::unique_lock lk(state_mu_);
  state_cv_.wait(lk, [&] { return serving_ended_; });
  if (accept_error_) return rt::Fail(accept_error_);
  return {};
}

void EventLoop::BeginShutdown() {
  closing_.store(true);
  Wake();
  // Without a running loop nobody else would tell the waiters.
  if (!thread_.joinable()) {
    std::lock_guard lk(state_mu_);
    serving_ended_ = true;
    state_cv_.notify_all();
  }
}

bool EventLoop::WaitDrained(const rt::Context& ctx) {
  auto wake = ctx.OnDone([this] {
    std::lock_guard lk(state_mu_);
    state_cv_.notify_all();
  });
  std::unique_lock lk(state_mu_);
  state_cv_.wait(lk, [&] { return open_ == 0 || ctx.Done(); });
  return open_ == 0;
}

void EventLoop::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_.Get(), &one, sizeof one);
}

rt::TimePoint EventLoop::After(rt::TimePoint now, std::chrono::milliseconds limit) const {
  return limit.count() > 0 ? now + limit : rt::TimePoint::max();
}

// ---- the loop

void EventLoop::Run() {
  constexpr int kMaxEvents = 256;
  epoll_event events[kMaxEvents];
  rt::TimePoint now = rt::Clock::now();
  next_sweep_ = now + kSweepEvery;
  for (;;) {
    const int n = ::epoll_wait(epoll_.Get(), events, kMaxEvents, NextTimeoutMs(now));
    // One reading of the clock serves the whole round: limits are enforced to within the
    // sweep's period anyway, and a round takes microseconds.
    now_ = rt::Clock::now();
    // Connections handed back without a wake-up are idle again before their events are read.
    DrainReturns();
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &listener_tag) {
        Accept();
      } else if (tag == &wake_tag) {
        std::uint64_t count;
        [[maybe_unused]] auto r = ::read(wake_.Get(), &count, sizeof count);
      } else {
        OnEvent(static_cast<Connection*>(tag), events[i].events);
      }
    }
    DrainReturns();
    if (closing_.load() && !shutdown_applied_) ApplyShutdown();
    if (killed_.load() && !kill_applied_) ApplyKill();
    now = rt::Clock::now();
    if (now >= next_sweep_) Sweep(now);
    next_growth_ = pool_.GrowIfStalled(now);
    if (auto reserved = reserved_pool_.GrowIfStalled(now)) {
      next_growth_ = next_growth_ ? std::min(*next_growth_, *reserved) : *reserved;
    }
    closed_.clear();
    if (shutdown_applied_ && conns_.empty()) break;
  }
}

int EventLoop::NextTimeoutMs(rt::TimePoint now) {
  rt::TimePoint until = rt::TimePoint::max();
  if (!conns_.empty() || accept_paused_) until = std::min(next_sweep_, accept_resume_);
  if (next_growth_) until = std::min(until, *next_growth_);
  if (until == rt::TimePoint::max()) return -1;
  if (until <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
}

void EventLoop::Accept() {
  for (int k = 0; k < 64 && listening_ && !accept_paused_; ++k) {
    if (options_.max_connections > 0 && conns_.size() >= options_.max_connections) {
      PauseAccepting(rt::TimePoint::max());  // until a connection closes
      return;
    }
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    const int fd = ::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory: new clients wait in the backlog while limits close
        // what is idle, instead of the whole server failing.
        PauseAccepting(now_ + 100ms);
        return;
      }
      std::lock_guard lk(state_mu_);
      accept_error_ = rt::Error::New(std::string("accept: ") + std::strerror(errno));
      serving_ended_ = true;
      state_cv_.notify_all();
      ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, listener_.Get(), nullptr);
      listening_ = false;
      return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_unique<Connection>(net::Socket(fd), PeerText(sa));
    const auto now = now_;
    conn->read_deadline = After(now, options_.read_timeout);
    conn->deadline = std::min(After(now, options_.header_timeout), conn->read_deadline);
    epoll_event ev{};
    ev.events = kConnEvents;
    ev.data.ptr = conn.get();
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) continue;  // closed with `conn`
    conn->index = conns_.size();
    conns_.push_back(std::move(conn));
    std::lock_guard lk(state_mu_);
    ++open_;
  }
}

void EventLoop::PauseAccepting(rt::TimePoint until) {
  if (!accept_paused_) ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, listener_.Get(), nullptr);
  accept_paused_ = true;
  accept_resume_ = until;
}

void EventLoop::ResumeAccepting() {
  if (!accept_paused_) return;
  accept_paused_ = false;
  accept_resume_ = rt::TimePoint::max();
  if (!listening_) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &listener_tag;
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, listener_.Get(), &ev);
}

void EventLoop::OnEvent(Connection* conn, std::uint32_t events) {
  // Only an error or a hang-up of both directions means the client is gone; a client that
  // closed its sending side (EPOLLRDHUP alone) may be waiting for its answer.
  const bool departed = (events & (EPOLLHUP | EPOLLERR)) != 0;
  if (events & EPOLLRDHUP) conn->half_closed.store(true);
  switch (conn->phase) {
    case Connection::Phase::kClosed:
      return;
    case Connection::Phase::kActive:
      if (departed) conn->ClientLeft();
      if (events & (EPOLLIN | EPOLLRDHUP)) conn->input_pending = true;
      if ((events & EPOLLRDHUP) && !departed) ProbeHalfClosed(conn);
      WakeOnReturn(conn);
      return;
    case Connection::Phase::kClosing:
      // Waits out the linger without reading once nothing more may be read.
      if (events & (EPOLLHUP | EPOLLERR)) {
        Close(conn);
      } else if (conn->discard_budget > 0) {
        Discard(conn);
      }
      return;
    default:
      ReadAndParse(conn);
      // A client that half-closed right after its request gets its answer; one that is gone
      // has its request cancelled.
      if (conn->phase == Connection::Phase::kActive) {
        if (departed) {
          conn->ClientLeft();
        } else if (events & EPOLLRDHUP) {
          ProbeHalfClosed(conn);
        }
      }
      return;
  }
}

void EventLoop::ProbeHalfClosed(Connection* conn) {
  if (conn->probing) return;
  conn->probing = true;
  // An interim answer, which an HTTP/1.1 client reads past (RFC 9110 15.2), draws a reset at
  // once from a socket closed for good, and the loop sees that as the client's departure.
  if (conn->http11 && !conn->SendBeforeAnswer("HTTP/1.1 100 Continue\r\n\r\n")) {
    conn->ClientLeft();  // refused outright, or cut short: either way nothing more can follow
    return;
  }
  // Once the answer has started, the next write tells; for a stream that waits long between
  // writes the kernel's probes tell.
  const int fd = conn->socket.Get();
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kProbeIdle, sizeof kProbeIdle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kProbeInterval, sizeof kProbeInterval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kProbeCount, sizeof kProbeCount);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

void EventLoop::ReadAndParse(Connection* conn) {
  if (!conn->unparsed.empty() && !Feed(conn, nullptr, 0)) return;
  while (Reading(conn->phase)) {
    const ssize_t n = ::recv(conn->socket.Get(), scratch_.get(), kReadChunk, 0);
    if (n > 0) {
      // A short read emptied the socket: later bytes raise a new edge. A full one may have left some.
      conn->input_pending = static_cast<std::size_t>(n) == kReadChunk;
      if (!Feed(conn, scratch_.get(), static_cast<std::size_t>(n))) return;
      if (!conn->input_pending) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      conn->input_pending = false;
      return;
    }
    // The client closed (or the socket failed) before a whole request arrived.
    conn->peer_closed = true;
    Close(conn);
    return;
  }
}

// Parses `data` after whatever was left unparsed; false once the connection left the reading
// phases (request dispatched, refused or closed).
bool EventLoop::Feed(Connection* conn, const char* data, std::size_t size) {
  std::size_t used = 0;
  bool reading;
  if (conn->unparsed.empty()) {
    reading = Parse(conn, std::string_view(data, size), used);
    if (conn->phase != Connection::Phase::kClosing && conn->phase != Connection::Phase::kClosed && used < size) {
      conn->unparsed.assign(data + used, size - used);
    }
  } else {
    conn->unparsed.append(data, size);
    reading = Parse(conn, conn->unparsed, used);
    if (conn->phase == Connection::Phase::kClosing || conn->phase == Connection::Phase::kClosed) {
      conn->unparsed.clear();
    } else {
      conn->unparsed.erase(0, used);
    }
  }
  return reading;
}

bool EventLoop::Parse(Connection* conn, std::string_view input, std::size_t& used) {
  for (;;) {
    if (!conn->parser) {
      if (used == input.size()) return true;
      auto& p = conn->parser.emplace();
      const std::size_t header_limit = options_.max_header_bytes == 0 ? (1u << 20) : options_.max_header_bytes;
      p.header_limit(
          static_cast<std::uint32_t>(std::min<std::size_t>(header_limit, std::numeric_limits<std::uint32_t>::max())));
      if (options_.max_body_bytes > 0) {
        p.body_limit(options_.max_body_bytes);
      } else {
        p.body_limit(boost::none);
      }
      p.eager(false);
      conn->phase = Connection::Phase::kHead;
      if (conn->served_before) {
        conn->deadline = std::min(After(now_, options_.header_timeout), conn->read_deadline);
      }
    }
    auto& p = *conn->parser;
    boost::system::error_code ec;
    used += p.Put(input.substr(used), ec);
    if (ec == http::error::need_more) return ChargeOrRefuse(conn);
    if (ec == http::error::header_limit) {
      Refuse(conn, 431, kDiscardAfterBadRequest);
      return false;
    }
    if (ec == http::error::body_limit) {
      // Nothing more of the body is read: the refusal goes out and the connection ends.
      Refuse(conn, 413, 0);
      return false;
    }
    if (ec) {
      Refuse(conn, p.RefusalStatus(), kDiscardAfterBadRequest);
      return false;
    }
    if (p.is_done()) {
      Dispatch(conn, used < input.size());
      return false;
    }
    if (p.is_header_done() && conn->phase == Connection::Phase::kHead) {
      conn->phase = Connection::Phase::kBody;
      if (p.Get().version >= 11 && EqualsIgnoreCase(p.Get().headers.Get("Expect"), "100-continue") &&
          !SendNow(conn->socket.Get(), "HTTP/1.1 100 Continue\r\n\r\n")) {
        Close(conn);
        return false;
      }
    }
    if (!ChargeOrRefuse(conn)) return false;
    if (used == input.size()) return true;
  }
}

// Called after bytes were parsed: while a body is being received, each step of progress
// restarts its stall limit, and what it holds is counted against the budget of all bodies.
bool EventLoop::ChargeOrRefuse(Connection* conn) {
  if (conn->phase != Connection::Phase::kBody) return true;
  conn->deadline = std::min(conn->read_deadline, After(now_, options_.body_stall_timeout));
  if (ChargeBody(conn, conn->parser->Get().body.size() + conn->unparsed.size())) return true;
  // Nothing more of the body is read, as for a body over its own limit.
  Refuse(conn, 503, 0,
         "request bodies being received would hold more than " + std::to_string(options_.max_body_memory) + " bytes");
  return false;
}

bool EventLoop::ChargeBody(Connection* conn, std::size_t held) {
  body_bytes_ = body_bytes_ - conn->body_charge + held;
  conn->body_charge = held;
  return options_.max_body_memory == 0 || body_bytes_ <= options_.max_body_memory;
}

void EventLoop::ReleaseBody(Connection* conn) {
  body_bytes_ -= conn->body_charge;
  conn->body_charge = 0;
}

// `more_buffered`: bytes of a further request are already read.
void EventLoop::Dispatch(Connection* conn, bool more_buffered) {
  ReleaseBody(conn);
  auto& p = *conn->parser;
  if (!p.TargetOk()) {
    Refuse(conn, 400, kDiscardAfterBadRequest);
    return;
  }
  const bool reserved = options_.reserved_lane && options_.reserved_lane(p.Get().path);
  const std::size_t max_running = std::max<std::size_t>(options_.max_running_requests, 1);
  if (!reserved && running_.load() >= max_running) {
    // Only this thread adds to the count, so it cannot pass the ceiling meanwhile.
    Refuse(conn, 503, kDiscardAfterBadRequest,
           "the limit of " + std::to_string(max_running) + " running requests is reached");
    return;
  }
  const bool keep_alive = p.keep_alive();
  Request request = std::move(p.Get());
  conn->parser.reset();
  conn->phase = Connection::Phase::kActive;
  conn->deadline = rt::TimePoint::max();
  conn->http11 = request.version >= 11;
  {
    std::lock_guard lk(conn->write_mu);
    conn->answer_started = false;
  }
  // The next request is waiting already: the worker's hand-back must wake the loop for it.
  if (more_buffered || conn->input_pending) WakeOnReturn(conn);
  if (reserved) {
    reserved_pool_.Submit([this, conn, request = std::move(request), keep_alive]() mutable {
      const bool reusable = RunExchange(*conn, std::move(request), keep_alive, env_);
      Return(conn, reusable);
    });
    return;
  }
  running_.fetch_add(1);
  pool_.Submit([this, conn, request = std::move(request), keep_alive]() mutable {
    const bool reusable = RunExchange(*conn, std::move(request), keep_alive, env_);
    running_.fetch_sub(1);
    Return(conn, reusable);
  });
}

// `why` says what is exhausted, for a 503.
void EventLoop::Refuse(Connection* conn, int status, std::size_t discard_budget, std::string_view why) {
  ReleaseBody(conn);
  conn->parser.reset();
  conn->unparsed.clear();
  std::string answer;
  if (status == 413 && options_.body_too_large) {
    const OwnAnswer own = options_.body_too_large();
    answer = SerializeClosingAnswer(413, own.content_type, own.body);
  } else if (status == 503 && options_.unavailable) {
    const OwnAnswer own = options_.unavailable(why);
    answer = SerializeClosingAnswer(503, own.content_type, own.body);
  } else {
    answer = SerializeClosingAnswer(status);
  }
  (void)SendNow(conn->socket.Get(), answer);
  ::shutdown(conn->socket.Get(), SHUT_WR);
  conn->phase = Connection::Phase::kClosing;
  conn->deadline = rt::Clock::now() + kLingerAfterRefusal;
  conn->discard_budget = discard_budget;
  if (discard_budget > 0) Discard(conn);
}

void EventLoop::Discard(Connection* conn) {
  while (conn->discard_budget > 0) {
    const ssize_t n = ::recv(conn->socket.Get(), scratch_.get(), std::min(kReadChunk, conn->discard_budget), 0);
    if (n > 0) {
      conn->discard_budget -= std::min(conn->discard_budget, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Close(conn);  // the client has read the answer and left
    return;
  }
}

bool Connection::SendBeforeAnswer(std::string_view interim) {
  std::unique_lock lk(write_mu, std::try_to_lock);
  if (!lk.owns_lock() || answer_started) return true;  // the answer's own writes will tell
  return SendNow(socket.Get(), interim);
}

// ---- hand-back from the workers

void EventLoop::Return(Connection* conn, bool reusable) {
  std::lock_guard lk(returns_mu_);
  returns_.emplace_back(conn, reusable);
  // A kept-alive connection with nothing waiting on it needs no wake-up of its own: its next
  // request is an event that wakes the loop, which takes the returns first, and the sweep
  // takes them at the latest. That saves two context switches per request. A connection to
  // close, one with input already seen, and shutdown wake the loop at once. One wake-up
  // carries every return that piles up before the loop gets to them; it is written under the
  // lock, so the loop cannot have released anything a late writer still uses.
  if (!return_woke_ && (!reusable || conn->wake_on_return || closing_.load())) {
    return_woke_ = true;
    Wake();
  }
}

void EventLoop::WakeOnReturn(Connection* conn) {
  std::lock_guard lk(returns_mu_);
  conn->wake_on_return = true;
}

void EventLoop::DrainReturns() {
  {
    std::lock_guard lk(returns_mu_);
    returned_.swap(returns_);
    return_woke_ = false;
    for (auto [conn, reusable] : returned_) conn->wake_on_return = false;
  }
  for (auto [conn, reusable] : returned_) {
    if (!reusable || closing_.load()) {
      Close(conn);
      continue;
    }
    const auto now = now_;
    conn->phase = Connection::Phase::kIdle;
    conn->served_before = true;
    conn->read_deadline = After(now, options_.read_timeout);
    conn->deadline = std::min(After(now, options_.idle_timeout), conn->read_deadline);
    if (!conn->unparsed.empty() || conn->input_pending) ReadAndParse(conn);
  }
  returned_.clear();
}

// ---- limits, shutdown and teardown

void EventLoop::Sweep(rt::TimePoint now) {
  next_sweep_ = now + kSweepEvery;
  if (accept_paused_ && now >= accept_resume_) ResumeAccepting();
  // Backwards, because Close moves the last connection into the closed one's place.
  for (std::size_t i = conns_.size(); i-- > 0;) {
    Connection* conn = conns_[i].get();
    if (conn->deadline <= now) Close(conn);
  }
}

void EventLoop::ApplyShutdown() {
  shutdown_applied_ = true;
  if (listening_) {
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, listener_.Get(), nullptr);
    listening_ = false;
  }
  listener_ = net::Socket();
  accept_paused_ = false;
  for (std::size_t i = conns_.size(); i-- > 0;) {
    Connection* conn = conns_[i].get();
    if (conn->phase == Connection::Phase::kIdle && conn->unparsed.empty()) Close(conn);
  }
  std::lock_guard lk(state_mu_);
  serving_ended_ = true;
  state_cv_.notify_all();
}

void EventLoop::ApplyKill() {
  kill_applied_ = true;
  for (std::size_t i = conns_.size(); i-- > 0;) {
    Connection* conn = conns_[i].get();
    if (conn->phase == Connection::Phase::kActive) {
      conn->CancelRequest();
    } else {
      Close(conn);
    }
  }
}

void EventLoop::Close(Connection* conn) {
  if (conn->phase == Connection::Phase::kClosed) return;
  ReleaseBody(conn);
  if (conn->reset_on_close) {
    const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(conn->socket.Get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  }
  conn->phase = Connection::Phase::kClosed;
  const std::size_t i = conn->index;
  std::unique_ptr<Connection> owned = std::move(conns_[i]);
  if (i + 1 != conns_.size()) {
    conns_[i] = std::move(conns_.back());
    conns_[i]->index = i;
  }
  conns_.pop_back();
  // Released at the end of the round: an event of this round may still name it.
  closed_.push_back(std::move(owned));
  if (accept_paused_ && accept_resume_ == rt::TimePoint::max()) ResumeAccepting();
  std::lock_guard lk(state_mu_);
  --open_;
  state_cv_.notify_all();
}

}  // namespace web::detail
