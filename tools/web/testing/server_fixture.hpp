#pragma once
// Runs a web::Server on 127.0.0.1 with an ephemeral port in a background thread.
#include <chrono>
#include <memory>
#include <thread>

#include "tools/web/server.hpp"

namespace web::testing {

// Upper bound for waits that only guard against a hang; never a performance assertion.
inline constexpr std::chrono::seconds kHangGuard{10};

class RunningServer {
 public:
  // `base` becomes the base context of every request.
  RunningServer(ServerOptions options, Handler handler, rt::Context base = rt::Context::Background());
  ~RunningServer();
  std::uint16_t Port() const { return server_->BoundPort(); }
  Server& Get() { return *server_; }
  // What Serve returned; waits for it.
  rt::Status Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  rt::Status serve_result_;
  bool stopped_ = false;
};

}  // namespace web::testing
