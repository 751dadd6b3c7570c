/*
 * Runs the HTTP server through an event loop. Listen binds under the mutex; Serve listens if
 * needed, hands the socket to the loop and blocks until the loop stops serving; Shutdown marks the
 * server shut down, drops any socket not yet handed over, starts the loop's shutdown and waits for
 * it to drain or for the caller's context to end. Connections of all servers are counted in one
 * process-wide counter.
 */
#include "tools/web/server.hpp"

#include <atomic>
#include <mutex>

#include "tools/net/socket.hpp"
#include "tools/web/connection.hpp"
#include "tools/web/event_loop.hpp"
#include "tools/web/listener.hpp"

namespace web {

const rt::Error& ServerClosed() {
  // One static object, so callers can test an error with Is(ServerClosed()).
  static const rt::Error e = rt::Error::New("http: Server closed");
  return e;
}

std::atomic<std::size_t>& detail::OpenConnectionCount::Total() {
  static std::atomic<std::size_t> total{0};
  return total;
}

// A relaxed load suffices since the value is only a count read for reporting.
std::size_t OpenConnections() { return detail::OpenConnectionCount::Total().load(std::memory_order_relaxed); }

struct Server::Impl {
  Impl(ServerOptions o, Handler h) : options(std::move(o)), handler(std::move(h)), loop(options, handler) {}

  const ServerOptions options;
  const Handler handler;
  mutable std::mutex mu;
  net::Socket listener;
  std::uint16_t bound_port = 0;
  bool serving = false;
  bool shut_down = false;
  detail::EventLoop loop;  // last: destroyed (and joined) first
};

Server::Server(ServerOptions options, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

Server::~Server() = default;

std::string Server::Address() const { return impl_->options.host + ":" + std::to_string(impl_->options.port); }

rt::Status Server::Listen() {
  std::lock_guard lk(impl_->mu);
  // Calling Listen again while a socket is held or the server is serving does nothing and
  // succeeds.
  if (impl_->listener.Valid() || impl_->serving) return {};
  detail::RaiseOpenFileLimit();
  auto s = detail::ListenTcp(impl_->options.host, impl_->options.port);
  if (!s) return rt::Fail(s.error());
  // The port is read back from the socket, so port 0 reports the one the kernel chose.
  impl_->bound_port = detail::LocalPort(s->Get());
  impl_->listener = std::move(*s);
  return {};
}

std::uint16_t Server::BoundPort() const {
  std::lock_guard lk(impl_->mu);
  return impl_->bound_port;
}

rt::Status Server::Serve(const rt::Context& base) {
  // Listen takes the mutex itself, so it runs before the lock below is taken.
  if (auto st = Listen(); !st) return st;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->shut_down) return rt::Fail(ServerClosed());
    if (impl_->serving) return rt::Fail("web Server Serve: already serving");
    impl_->serving = true;
    if (auto st = impl_->loop.Start(std::move(impl_->listener), base); !st) return st;
  }
  // Waiting happens outside the lock so that Shutdown can take the mutex meanwhile.
  if (auto st = impl_->loop.WaitServing(); !st) return st;
  return rt::Fail(ServerClosed());
}

rt::Status Server::Shutdown(const rt::Context& ctx) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->shut_down = true;
    // Closes a socket from Listen that Serve never handed to the loop.
    impl_->listener = net::Socket();
  }
  impl_->loop.BeginShutdown();
  // WaitDrained returns false when ctx ends before the active connections finish.
  if (impl_->loop.WaitDrained(ctx)) return {};
  return rt::Fail(ctx.Err());
}

}  // namespace web
