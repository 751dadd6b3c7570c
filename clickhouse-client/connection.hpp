#pragma once
// A ClickHouse connection opened from a DSN (native protocol or HTTP interface). Opening does
// no network work. A connection runs one query per link and opens another link when queries
// overlap, so two threads may query through one connection at the same time.
#include <memory>
#include <string_view>
#include <vector>

#include "clickhouse-client/core/server_exception.hpp"
#include "clickhouse-client/dsn/dsn.hpp"
#include "clickhouse-client/result.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/runtime/context.hpp"

namespace clickhouse_client {

using Settings = std::vector<dsn::Setting>;

class Connection {
 public:
  // `logger` receives what cannot be answered to anyone (a failed kill of an abandoned
  // query); the default writes to standard error.
  static rt::Result<Connection> Open(std::string_view dsn, std::shared_ptr<logging::CtxLogger> logger = {});
  static Connection FromOptions(dsn::Options options, std::shared_ptr<logging::CtxLogger> logger = {});

  // Proves that the server answers and accepts the credentials.
  rt::Status Ping(const rt::Context& ctx);
  // Runs one statement; the settings add to (and override) those of the DSN. Ending `ctx`
  // cancels the query, also while its rows are read.
  //
  // `bounds` are settings the statement is right without, which only bound the server's blocks
  // and memory. They are left out (said in the debug log) where the login may not change
  // settings: a read-only profile, or a server that refused them once on this connection
  // (Code 164 or 452), which costs the statement one more start without them.
  rt::Result<Result> Query(const rt::Context& ctx, std::string_view sql, const Settings& settings = {},
                           const Settings& bounds = {});
  // Runs a statement and discards any rows.
  rt::Status Exec(const rt::Context& ctx, std::string_view sql, const Settings& settings = {});
  // Closes idle links; results still open keep theirs until they are closed. Nothing can fail
  // here that a caller could act on (a socket's close reports nothing useful), so nothing is
  // returned.
  void Close();

  const dsn::Options& options() const;

 private:
  explicit Connection(std::shared_ptr<LinkPool> pool) : pool_(std::move(pool)) {}
  rt::Result<Result> Run(const rt::Context& ctx, std::string_view sql, const Settings& settings, const Settings& bounds,
                         bool need_columns);
  std::shared_ptr<LinkPool> pool_;
};

}  // namespace clickhouse_client
