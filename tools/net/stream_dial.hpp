#pragma once
// Streams over a connected, non-blocking TCP socket owned by the stream.
#include "tools/net/socket.hpp"
#include "tools/net/stream.hpp"

namespace net {

// Plain TCP over a connected socket.
std::unique_ptr<Stream> MakeTcpStream(Socket socket, std::chrono::milliseconds io_timeout);
// TLS over a connected socket; performs the handshake before returning.
rt::Result<std::unique_ptr<Stream>> MakeTlsStream(const rt::Context& ctx, Socket socket, const StreamOptions& options);

// True when a read would not block on an idle socket: the peer closed it, reset it, or sent
// something nobody asked for. Either way the socket cannot carry a fresh exchange.
bool SocketStale(int fd);

}  // namespace net
