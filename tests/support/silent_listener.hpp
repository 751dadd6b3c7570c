#pragma once
// A loopback TCP port that takes connections and never says a word: the kernel completes the
// handshake from the listen backlog, so a client's connect succeeds and its first read waits.
// It stands in for a hung server or a firewall that swallows traffic.
#include <chrono>
#include <cstdint>

namespace testsupport {

class SilentListener {
 public:
  SilentListener();  // binds 127.0.0.1 on an ephemeral port; check Port() != 0
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener();

  std::uint16_t Port() const { return port_; }
  // Takes the oldest waiting connection (dropping one taken before); false when none came
  // within `timeout`.
  bool AcceptNext(std::chrono::milliseconds timeout);
  // Whether the client of the connection taken last closed it within `timeout`, whatever it
  // sent first: true once the client has let go of its socket.
  bool ClientClosedWithin(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace testsupport
