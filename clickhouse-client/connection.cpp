#include "clickhouse-client/connection.hpp"

#include "clickhouse-client/link_pool.hpp"
#include "clickhouse-client/query_id.hpp"

namespace clickhouse_client {

rt::Result<Connection> Connection::Open(std::string_view dsn, std::shared_ptr<logging::CtxLogger> logger) {
  auto options = dsn::Parse(dsn);
  if (!options) return rt::Fail(options.error());
  return FromOptions(std::move(*options), std::move(logger));
}

Connection Connection::FromOptions(dsn::Options options, std::shared_ptr<logging::CtxLogger> logger) {
  return Connection(std::make_shared<LinkPool>(std::move(options), std::move(logger)));
}

const dsn::Options& Connection::options() const { return pool_->options(); }

rt::Status Connection::Ping(const rt::Context& ctx) {
  auto link = pool_->Acquire(ctx);
  if (!link) return rt::Fail(link.error());
  auto st = (*link)->Ping(ctx);
  pool_->Release(std::move(*link));
  return st;
}

rt::Result<Result> Connection::Query(const rt::Context& ctx, std::string_view sql, const Settings& settings) {
  return Run(ctx, sql, settings, true);
}

rt::Result<Result> Connection::Run(const rt::Context& ctx, std::string_view sql, const Settings& settings,
                                   bool need_columns) {
  QueryRequest request;
  request.need_columns = need_columns;
  request.query_id = NewQueryId();
  request.sql = std::string(sql);
  request.settings = pool_->options().settings;
  for (const auto& s : settings) {
    bool replaced = false;
    for (auto& existing : request.settings) {
      if (existing.name == s.name) {
        existing.value = s.value;
        replaced = true;
      }
    }
    if (!replaced) request.settings.push_back(s);
  }

  auto link = pool_->Acquire(ctx);
  if (!link) return rt::Fail(link.error());
  auto started = (*link)->Start(ctx, request);
  if (!started) {
    // A server exception leaves the link usable; anything else (an ended context, a broken
    // stream) must not reach the next query.
    if (!(*link)->Reusable()) (*link)->Abort();
    pool_->Release(std::move(*link));
    return rt::Fail(started.error());
  }
  return Result(pool_, std::move(*link), std::move(*started), ctx);
}

rt::Status Connection::Exec(const rt::Context& ctx, std::string_view sql, const Settings& settings) {
  auto result = Run(ctx, sql, settings, false);
  if (!result) return rt::Fail(result.error());
  while (result->NextBlock()) {
  }
  rt::Error err = result->Err();
  (void)result->Close();
  if (err) return rt::Fail(err);
  return {};
}

void Connection::Close() { pool_->Close(); }

}  // namespace clickhouse_client
