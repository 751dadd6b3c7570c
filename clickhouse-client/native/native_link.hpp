#pragma once
// A native-protocol link: one TCP (or TLS) connection after a successful hello.
#include <memory>

#include "clickhouse-client/core/link.hpp"
#include "clickhouse-client/dsn/dsn.hpp"
#include "clickhouse-client/native/handshake.hpp"

namespace clickhouse_client::native {

// Dials, says hello and authenticates; wrong credentials come back as a server error.
rt::Result<std::unique_ptr<Link>> OpenNativeLink(const rt::Context& ctx, const dsn::Options& options);

// The server the link talks to (for tests and diagnostics).
const ServerInfo* ServerInfoOf(const Link& link);

}  // namespace clickhouse_client::native
