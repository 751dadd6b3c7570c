#include "tools/web/server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tools/web/connection.hpp"
#include "tools/web/disconnect_watcher.hpp"
#include "tools/web/socket_io.hpp"

namespace web {
namespace {

std::string PeerText(const sockaddr_storage& sa) {
  char host[INET6_ADDRSTRLEN] = {};
  if (sa.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&sa);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&sa);
  ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
}

rt::Error SystemError(const std::string& what, int err) {
  return rt::Error::New(what + ": " + std::strerror(err));
}

}  // namespace

const rt::Error& ServerClosed() {
  static const rt::Error e = rt::Error::New("http: Server closed");
  return e;
}

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  ServerOptions options;
  Handler handler;
  detail::DisconnectWatcher watcher;

  // Shutdown closes idle connections through this context's descriptor; kill stops all I/O.
  std::pair<rt::Context, rt::CancelFunc> shutdown = rt::WithCancel(rt::Context::Background());
  std::pair<rt::Context, rt::CancelFunc> kill = rt::WithCancel(rt::Context::Background());
  std::atomic<bool> shutting_down{false};

  std::mutex mu;
  std::condition_variable cv;
  std::size_t connections = 0;
  int listen_fd = -1;
  std::uint16_t bound_port = 0;
  bool serving = false;

  ~Impl() {
    if (listen_fd >= 0) ::close(listen_fd);
  }

  rt::Status Listen() {
    std::lock_guard lk(mu);
    if (listen_fd >= 0) return {};
    std::string host = options.host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    const std::string port = std::to_string(options.port);
    if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res); rc != 0) {
      return rt::Fail("listen tcp " + options.host + ":" + port + ": " + ::gai_strerror(rc));
    }
    rt::Error last;
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
      int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
      if (fd < 0) {
        last = SystemError("listen tcp " + options.host + ":" + port + ": socket", errno);
        continue;
      }
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        last = SystemError("listen tcp " + options.host + ":" + port + ": bind", errno);
        ::close(fd);
        continue;
      }
      sockaddr_storage sa{};
      socklen_t len = sizeof sa;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
      bound_port = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
      listen_fd = fd;
      break;
    }
    ::freeaddrinfo(res);
    if (listen_fd < 0) return rt::Fail(last ? last : rt::Error::New("listen tcp: no address"));
    return {};
  }

  void StartConnection(int fd, std::string peer, const rt::Context& base) {
    {
      std::lock_guard lk(mu);
      ++connections;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread([self = shared_from_this(), fd, peer = std::move(peer), base] {
      // A connection also ends when the server is destroyed past the shutdown deadline.
      auto [conn_ctx, conn_cancel] = rt::WithCancel(base);
      auto on_kill = self->kill.first.OnDone(conn_cancel);
      detail::ConnectionEnv env{&self->options, &self->handler, &self->watcher, self->kill.first.Fd(),
                                self->shutdown.first.Fd(), &self->shutting_down};
      detail::ServeConnection(fd, peer, conn_ctx, env);
      conn_cancel();
      std::lock_guard lk(self->mu);
      --self->connections;
      self->cv.notify_all();
    }).detach();
  }

  rt::Status Serve(const rt::Context& base) {
    if (auto st = Listen(); !st) return st;
    {
      std::lock_guard lk(mu);
      if (serving) return rt::Fail("web Server Serve: already serving");
      serving = true;
    }
    const std::size_t ceiling = options.max_connections == 0 ? 1024 : options.max_connections;
    for (;;) {
      {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return connections < ceiling || shutting_down.load(); });
      }
      if (shutting_down.load()) break;
      int ev = detail::PollFor(listen_fd, POLLIN, shutdown.first.Fd(), -1, std::nullopt);
      if (ev < 0 || shutting_down.load()) break;
      sockaddr_storage sa{};
      socklen_t len = sizeof sa;
      int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: back off briefly instead of failing the whole server.
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        return rt::Fail(SystemError("accept", errno));
      }
      StartConnection(fd, PeerText(sa), base);
    }
    {
      std::lock_guard lk(mu);
      if (listen_fd >= 0) ::close(listen_fd);
      listen_fd = -1;
    }
    return rt::Fail(ServerClosed());
  }

  void BeginShutdown() {
    shutting_down.store(true);
    shutdown.second();
    std::lock_guard lk(mu);
    cv.notify_all();
  }

  rt::Status WaitConnections(const rt::Context& ctx) {
    auto wake = ctx.OnDone([this] {
      std::lock_guard lk(mu);
      cv.notify_all();
    });
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return connections == 0 || ctx.Done(); });
    if (connections == 0) return {};
    return rt::Fail(ctx.Err());
  }
};

Server::Server(ServerOptions options, Handler handler) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
}

Server::~Server() {
  impl_->BeginShutdown();
  impl_->kill.second();
  // Connections hold the shared state; wait for them so that nothing outlives the server's
  // owner (handlers see their contexts cancelled and every socket wait ends at once).
  std::unique_lock lk(impl_->mu);
  impl_->cv.wait(lk, [&] { return impl_->connections == 0; });
}

std::string Server::Address() const { return impl_->options.host + ":" + std::to_string(impl_->options.port); }
rt::Status Server::Listen() { return impl_->Listen(); }
std::uint16_t Server::BoundPort() const {
  std::lock_guard lk(impl_->mu);
  return impl_->bound_port;
}
rt::Status Server::Serve(const rt::Context& base) {
  if (impl_->shutting_down.load()) return rt::Fail(ServerClosed());
  return impl_->Serve(base);
}
rt::Status Server::Shutdown(const rt::Context& ctx) {
  impl_->BeginShutdown();
  return impl_->WaitConnections(ctx);
}

}  // namespace web
