#pragma once
// Plain loopback TCP for talking HTTP/1.1 to the service by hand, keep-alive and half-sent
// requests included.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace e2e {

// A loopback port nobody listens on right now.
std::uint16_t FreePort();

class TcpProbe {
 public:
  explicit TcpProbe(std::uint16_t port);  // connects; check Connected()
  TcpProbe(const TcpProbe&) = delete;
  TcpProbe& operator=(const TcpProbe&) = delete;
  ~TcpProbe();

  bool Connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // One HTTP response, head and body, as text; empty on timeout or when the peer closed first.
  std::string ReadResponse(std::chrono::milliseconds timeout);
  // True when the peer closes the connection within `timeout`.
  bool WaitClosed(std::chrono::milliseconds timeout);

 private:
  struct Reader;
  int fd_ = -1;
  std::unique_ptr<Reader> reader_;
};

}  // namespace e2e
