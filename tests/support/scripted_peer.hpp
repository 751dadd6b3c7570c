#pragma once
// A loopback TCP peer that plays a fixed conversation with one client: each step waits for
// exactly the number of bytes the client should send next, keeps them, and answers with the
// step's bytes. It stands in for servers that cannot run here, with their bytes built from
// the server's source. A client that sends fewer bytes than a step expects leaves the step
// waiting until the time limit, after which the peer closes the connection and the test sees
// what did arrive.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct PeerStep {
  std::size_t expect = 0;  // bytes to take from the client first
  std::string reply;       // then sent in one write
};

class ScriptedPeer {
 public:
  // Listens on 127.0.0.1, an ephemeral port; check Port() != 0.
  explicit ScriptedPeer(std::vector<PeerStep> steps,
                        std::chrono::milliseconds step_limit = std::chrono::milliseconds(5000));
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  ~ScriptedPeer();

  std::uint16_t Port() const { return port_; }
  // Waits until the conversation is over (the client closed after the last step, or a limit
  // passed) and returns what the client sent: one entry per step, then one with whatever came
  // after the last step.
  std::vector<std::string> Received();

 private:
  void Run();

  std::vector<PeerStep> steps_;
  std::chrono::milliseconds step_limit_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace testsupport
