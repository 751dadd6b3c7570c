#pragma once
// Streams over a connected, non-blocking TCP socket owned by the stream.
#include "clickhouse-client/net/stream.hpp"
#include "tools/net/socket.hpp"

namespace clickhouse_client::net {

// Plain TCP over a connected socket.
std::unique_ptr<Stream> MakeTcpStream(::net::Socket socket, std::chrono::milliseconds io_timeout);
// TLS over a connected socket; performs the handshake before returning.
rt::Result<std::unique_ptr<Stream>> MakeTlsStream(const rt::Context& ctx, ::net::Socket socket,
                                                  const DialOptions& options);

}  // namespace clickhouse_client::net
