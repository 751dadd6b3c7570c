#pragma once
// Connecting a TCP socket under a context and a time limit.
#include <chrono>
#include <cstdint>
#include <string>

#include "tools/net/socket.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace net {

// Resolves `host` and tries its addresses in order until one connects; the socket comes back
// non-blocking, close-on-exec, with TCP_NODELAY. Errors read "dial host:port: ..." and carry
// the caller's context error when `ctx` ended, "connect timeout after <n>ms" when `timeout`
// passed first.
rt::Result<Socket> Dial(const rt::Context& ctx, const std::string& host, std::uint16_t port,
                        std::chrono::milliseconds timeout);

}  // namespace net
