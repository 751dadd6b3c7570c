#pragma once
// Raw sockets for the scripted and silent peers of the tests: they must speak byte for byte, go
// quiet or close mid-answer at will, which no server library lets them do.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace testsupport {

// A socket listening on 127.0.0.1 at an ephemeral port, or fd -1 (and port 0) when that failed.
struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
};
LoopbackListener ListenOnLoopback(int backlog);

// Waits until `fd` is readable or `deadline` has passed (looking once when it has).
bool WaitReadableUntil(int fd, std::chrono::steady_clock::time_point deadline);

// Sends every byte; false when the peer is gone.
bool SendAll(int fd, std::string_view bytes);

}  // namespace testsupport
