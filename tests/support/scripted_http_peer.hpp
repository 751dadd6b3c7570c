#pragma once
// A loopback HTTP/1.1 peer that answers each request with bytes the test scripts, sent as they
// stand: malformed framing, a missing final chunk or a close in the middle of an answer are
// all possible. It stands in for servers that cannot run here, speaking what their source
// writes. Each connection is served on a thread of its own and kept alive until the script
// asks to close it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct PeerRequest {
  std::string request_line;  // "POST /?query_id=… HTTP/1.1"
  std::string head;          // every header line, as sent
  std::string body;
};

struct PeerAnswer {
  // Written one after another, each with a write of its own.
  std::vector<std::string> pieces;
  // Close the connection after the last piece instead of waiting for the next request.
  bool close = false;
};

class ScriptedHttpPeer {
 public:
  using Script = std::function<PeerAnswer(const PeerRequest&)>;

  // Binds 127.0.0.1 on an ephemeral port; Port() is 0 when that failed. `script` runs on the
  // connections' threads, possibly at once.
  explicit ScriptedHttpPeer(Script script);
  ~ScriptedHttpPeer();
  ScriptedHttpPeer(const ScriptedHttpPeer&) = delete;
  ScriptedHttpPeer& operator=(const ScriptedHttpPeer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::vector<PeerRequest> Requests() const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  Script script_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> connections_;
  std::vector<PeerRequest> requests_;
};

}  // namespace testsupport
