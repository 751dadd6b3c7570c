#pragma once
// Writing to a client's non-blocking socket from a worker: blocking until everything is out,
// the client fails, or `ctx` (the server being torn down) ends.
#include <chrono>
#include <initializer_list>
#include <span>
#include <string_view>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace web::detail {

// Sentinel in the chain of a write that gave up because the client took no byte for `stall`.
const rt::Error& ClientStoppedReading();

// Errors read "write to <peer>: broken pipe"; errno tells a peer that went away (EPIPE,
// ECONNRESET) from other failures. A wait for room that sees no byte taken for `stall` (zero:
// no limit) fails with ClientStoppedReading() in its chain.
rt::Status WriteAll(const rt::Context& ctx, int fd, std::span<const std::string_view> pieces, std::string_view peer,
                    std::chrono::milliseconds stall);
inline rt::Status WriteAll(const rt::Context& ctx, int fd, std::initializer_list<std::string_view> pieces,
                           std::string_view peer, std::chrono::milliseconds stall) {
  return WriteAll(ctx, fd, std::span<const std::string_view>(pieces.begin(), pieces.size()), peer, stall);
}

// One attempt that never waits, for the server's own short answers from the event loop; true
// when all of `bytes` went out.
bool SendNow(int fd, std::string_view bytes);

}  // namespace web::detail
