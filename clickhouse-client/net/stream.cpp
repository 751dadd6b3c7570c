/*
 * Dial passes the context and options straight to ::net::DialStream.
 */
#include "clickhouse-client/net/stream.hpp"

namespace clickhouse_client::net {

rt::Result<std::unique_ptr<Stream>> Dial(const rt::Context& ctx, const DialOptions& options) {
  return ::net::DialStream(ctx, options);
}

}  // namespace clickhouse_client::net
