#include "tools/web/server.hpp"

namespace web {

const rt::Error& ServerClosed() {
  static const rt::Error e = rt::Error::New("http: Server closed");
  return e;
}

struct Server::Impl {
  ServerOptions options;
  Handler handler;
};

Server::Server(ServerOptions options, Handler handler) : impl_(std::make_unique<Impl>(Impl{std::move(options), std::move(handler)})) {}
Server::~Server() = default;
std::string Server::Address() const { return impl_->options.host + ":" + std::to_string(impl_->options.port); }
rt::Status Server::Listen() { return rt::Fail("web Server Listen: not available yet"); }
std::uint16_t Server::BoundPort() const { return 0; }
rt::Status Server::Serve(const rt::Context&) { return rt::Fail("web Server Serve: not available yet"); }
rt::Status Server::Shutdown(const rt::Context&) { return {}; }

}  // namespace web
