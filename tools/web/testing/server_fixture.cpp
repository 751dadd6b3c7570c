/*
 * Starts a server listening in the constructor, throwing if it cannot, and runs Serve on a
 * background thread. Stop shuts the server down within a grace timeout, joins the thread and
 * returns the shutdown error or Serve's result. Only the first call does this.
 */
#include "tools/web/testing/server_fixture.hpp"

#include <stdexcept>

namespace web::testing {

RunningServer::RunningServer(ServerOptions options, Handler handler, rt::Context base) {
  if (options.host.empty()) options.host = "127.0.0.1";
  server_ = std::make_unique<Server>(std::move(options), std::move(handler));
  if (auto st = server_->Listen(); !st) throw std::runtime_error(st.error().Message());
  // serve_result_ is written by this thread and read only after join.
  thread_ = std::thread([this, base] { serve_result_ = server_->Serve(base); });
}

rt::Status RunningServer::Stop(std::chrono::milliseconds grace) {
  if (stopped_) return serve_result_;
  stopped_ = true;
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), grace);
  // Releases the timeout context when Stop returns.
  rt::CancelGuard guard(cancel);
  auto st = server_->Shutdown(ctx);
  thread_.join();
  if (!st) return st;
  return serve_result_;
}

RunningServer::~RunningServer() {
  if (!stopped_) (void)Stop();
}

}  // namespace web::testing
