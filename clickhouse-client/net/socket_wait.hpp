#pragma once
// The one place where a context becomes a poll: waits until `fd` is ready for `events`, the
// context ends, or the optional per-operation timeout passes.
#include <chrono>

#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::net {

// Sentinel for a single read or write that took longer than its own limit.
const rt::Error& IoTimeout();

rt::Status WaitReady(const rt::Context& ctx, int fd, short events, std::chrono::milliseconds op_timeout);

}  // namespace clickhouse_client::net
