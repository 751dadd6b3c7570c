#pragma once
// The platform's discovery service as far as this module sees it, in process: registrations,
// lookups of modules by name, heartbeats and deregistrations, with knobs for the answers a
// test needs. What it does beyond the client side of the protocol is its own choice.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/recording_server.hpp"

namespace testsupport {

class FakeDiscovery {
 public:
  FakeDiscovery();

  std::string Url() const { return server_.Url(); }
  RecordingServer& Server() { return server_; }
  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
  // Requests with this method whose path starts with `path_prefix`.
  std::vector<RecordedRequest> Requests(const std::string& method, const std::string& path_prefix) const;
  // Waits until at least `count` such requests arrived.
  bool WaitForCount(const std::string& method, const std::string& path_prefix, std::size_t count,
                    std::chrono::milliseconds timeout) const;

  // The identifier handed out by registrations (42 unless set).
  void SetIdentifier(std::uint64_t id);
  // The status registrations are answered with (200 unless set); only 200 registers.
  void SetRegisterStatus(int status);
  // The status heartbeats are answered with; 0 (the default): 200 for a registered module,
  // 404 otherwise.
  void SetHeartbeatStatus(int status);
  // Whether a registered module is found by its lookup (true unless set).
  void SetReportsRegistered(bool reports);
  // A module found by lookup without having registered (another service of the platform).
  void AddModule(const std::string& name, const std::string& back_url);
  // The service loses a registration, as after its own restart.
  void Forget(const std::string& name);

  void Stop() { server_.Stop(); }
  void Start() { server_.Start(); }

 private:
  void Answer(web::Ctx& c);

  mutable std::mutex mu_;
  std::uint64_t id_ = 42;
  int register_status_ = 200;
  int heartbeat_status_ = 0;
  bool reports_registered_ = true;
  std::map<std::string, std::string> registered_;  // name -> back URL
  std::map<std::string, std::string> known_;       // added modules
  RecordingServer server_;
};

}  // namespace testsupport
