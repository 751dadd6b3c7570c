#pragma once
// An HTTP-interface link: one keep-alive connection that POSTs queries and decodes the Native
// answer as it streams.
#include <memory>

#include "clickhouse-client/core/link.hpp"
#include "clickhouse-client/dsn/dsn.hpp"
#include "clickhouse-client/http/server_state.hpp"
#include "tools/logging/ctx_logger.hpp"

namespace clickhouse_client::http {

std::unique_ptr<Link> MakeHttpLink(const dsn::Options& options, std::shared_ptr<ServerState> state,
                                   std::shared_ptr<logging::CtxLogger> logger);

}  // namespace clickhouse_client::http
