#pragma once
// A connected, non-blocking TCP socket; the descriptor is owned by the returned handle.
#include "clickhouse-client/net/stream.hpp"

namespace clickhouse_client::net {

class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(int fd) : fd_(fd) {}
  SocketHandle(SocketHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  SocketHandle& operator=(SocketHandle&& o) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  ~SocketHandle();
  int Get() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

rt::Result<SocketHandle> DialTcp(const rt::Context& ctx, const DialOptions& options);

// Plain TCP over a connected socket.
std::unique_ptr<Stream> MakeTcpStream(SocketHandle socket, std::chrono::milliseconds io_timeout);
// TLS over a connected socket; performs the handshake before returning.
rt::Result<std::unique_ptr<Stream>> MakeTlsStream(const rt::Context& ctx, SocketHandle socket,
                                                  const DialOptions& options);

}  // namespace clickhouse_client::net
