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

rt::Result<Result> Connection::Query(const rt::Context& ctx, std::string_view sql, const Settings& settings,
                                     const Settings& bounds) {
  return Run(ctx, sql, settings, bounds, true);
}

namespace {

// `more` added to `into`, a setting of the same name replaced.
void Overlay(std::vector<dsn::Setting>& into, const Settings& more) {
  for (const auto& s : more) {
    bool replaced = false;
    for (auto& existing : into) {
      if (existing.name == s.name) {
        existing.value = s.value;
        replaced = true;
      }
    }
    if (!replaced) into.push_back(s);
  }
}

std::string Names(const Settings& settings) {
  std::string names;
  for (const auto& s : settings) names += (names.empty() ? "" : ", ") + s.name;
  return names;
}

bool RefusesSettings(const rt::Error& err) {
  const auto code = ServerErrorCode(err);
  return code == error_codes::kReadonly || code == error_codes::kSettingConstraintViolation;
}

}  // namespace

rt::Result<Result> Connection::Run(const rt::Context& ctx, std::string_view sql, const Settings& settings,
                                   const Settings& bounds, bool need_columns) {
  QueryRequest request;
  request.need_columns = need_columns;
  request.query_id = NewQueryId();
  request.sql = std::string(sql);
  request.settings = pool_->options().settings;
  Overlay(request.settings, settings);
  const std::vector<dsn::Setting> without_bounds = request.settings;
  const bool send_bounds = !bounds.empty() && pool_->MayChangeSettings();
  if (send_bounds) {
    Overlay(request.settings, bounds);
  } else if (!bounds.empty()) {
    pool_->logger()->DebugfWithCtx(ctx, "clickhouse_client: settings %s left out: the login may not change settings",
                                   Names(bounds).c_str());
  }

  auto link = pool_->Acquire(ctx);
  if (!link) return rt::Fail(link.error());
  auto started = (*link)->Start(ctx, request);
  if (!started && send_bounds && RefusesSettings(started.error())) {
    // Whether a login may change a setting cannot always be known before asking (constraints
    // of a profile, read-only logins over the native protocol): the refusal teaches it.
    pool_->NoteSettingsRefused();
    pool_->logger()->DebugfWithCtx(ctx, "clickhouse_client: settings %s left out: the server refused them (code %d)",
                                   Names(bounds).c_str(), *ServerErrorCode(started.error()));
    // The refused start may leave the link out of step with the server; a fresh one is sure.
    (*link)->Abort();
    link = pool_->Acquire(ctx);
    if (!link) return rt::Fail(link.error());
    request.settings = without_bounds;
    request.query_id = NewQueryId();
    started = (*link)->Start(ctx, request);
  }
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
  auto result = Run(ctx, sql, settings, {}, false);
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
