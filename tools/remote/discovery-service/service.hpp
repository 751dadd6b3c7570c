#pragma once
// Registration at the discovery service and the heartbeat that keeps it: registers with
// retries until it succeeds or the context ends, proves every interval that the module is
// alive, registers again when the discovery service has forgotten it, and withdraws the
// registration at the end.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/logging/ctx_logger.hpp"
#include "tools/remote/discovery-client/client.hpp"

namespace remote::discovery_service {

struct RegisterParams {
  std::string Address = {};  // base URL of the discovery service
  std::optional<discovery_client::RoleModel> RoleModel = {};
};

class Interface {
 public:
  virtual ~Interface() = default;
  // Registers (retrying until success or the end of `ctx`), then starts the heartbeat task
  // and returns the registration identifier.
  virtual rt::Result<std::uint64_t> Register(const rt::Context& ctx, const RegisterParams& params) = 0;
  // Withdraws the registration and stops the heartbeat; false when no answer was received.
  virtual bool Deregister(const rt::Context& ctx, const std::string& address, std::uint64_t id) = 0;
};

class Service final : public Interface {
 public:
  Service(std::shared_ptr<discovery_client::Interface> client, std::chrono::milliseconds heartbeat_interval,
          std::shared_ptr<logging::CtxLogger> logger);
  // Stops and joins the heartbeat task if it still runs.
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  rt::Result<std::uint64_t> Register(const rt::Context& ctx, const RegisterParams& params) override;
  bool Deregister(const rt::Context& ctx, const std::string& address, std::uint64_t id) override;

 private:
  // One registration run: register, check the own record, wait and go again until both
  // succeed or the context ends.
  rt::Result<std::uint64_t> RegisterRun(const rt::Context& ctx, const RegisterParams& params);
  void Heartbeat(const rt::Context& ctx, const RegisterParams& params);
  void Tick(const rt::Context& ctx, const RegisterParams& params);
  void StopHeartbeat();

  std::shared_ptr<discovery_client::Interface> client_;
  std::chrono::milliseconds heartbeat_interval_;
  std::shared_ptr<logging::CtxLogger> logger_;

  std::mutex mu_;
  rt::CancelFunc cancel_heartbeat_;
  std::thread heartbeat_;
  // The work of the tick in progress (a heartbeat, maybe a registration after it), which
  // deregistration cuts short and waits for, so that nothing of it reaches the discovery
  // service after the withdrawal.
  rt::CancelFunc cancel_tick_;
  std::mutex tick_mu_;
  // Set once deregistration begins: ticks that fall due afterwards send nothing.
  std::atomic<bool> withdrawn_{false};
};

std::shared_ptr<Service> NewService(std::shared_ptr<discovery_client::Interface> client,
                                    std::chrono::milliseconds heartbeat_interval,
                                    std::shared_ptr<logging::CtxLogger> logger);

}  // namespace remote::discovery_service
