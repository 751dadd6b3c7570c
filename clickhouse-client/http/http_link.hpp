#pragma once
// An HTTP-interface link: one keep-alive connection that POSTs queries and decodes the Native
// answer as it streams.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "clickhouse-client/dsn/dsn.hpp"
#include "clickhouse-client/link.hpp"
#include "tools/logging/ctx_logger.hpp"

namespace clickhouse_client::http {

// What the links of one connection learn about the server once and share.
struct ServerState {
  std::mutex mu;
  bool known = false;
  std::string version;
  int major = 0;
  int minor = 0;
  std::string time_zone;
  bool settings_known = false;
  std::unordered_set<std::string> settings;
};

std::unique_ptr<Link> MakeHttpLink(const dsn::Options& options, std::shared_ptr<ServerState> state,
                                   std::shared_ptr<logging::CtxLogger> logger);

}  // namespace clickhouse_client::http
