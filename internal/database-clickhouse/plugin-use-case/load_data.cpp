#include "internal/database-clickhouse/plugin-use-case/row_reader.hpp"
#include "internal/database-clickhouse/plugin-use-case/scope_exit.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"

namespace clickhouse_use_case {
namespace {

// Hands one batch over; waits until the writer takes it or the request ends.
rt::Status SendBatch(const rt::Context& ctx, rt::Channel<plugin_use_case::LoadDataItem>& items, std::string batch,
                     bool complete) {
  if (ctx.Done()) return rt::Fail("context done");
  plugin_use_case::LoadDataItem item;
  item.chunk.emplace();
  item.chunk->data.encoded = std::move(batch);
  item.chunk->complete = complete;
  if (items.Send(ctx, std::move(item)) != rt::ChanStatus::Ok) return rt::Fail("context done");
  return {};
}

// One load: the rows of the statement in batches of exactly `limit` rows (every row in the
// final batch when `limit` is 0), the last batch marked complete. Ends by handing over either
// the complete batch or one error, or silently once the request has ended.
void ReadAll(const rt::Context& ctx, const std::shared_ptr<plugin_service::Interface>& service,
             const std::shared_ptr<logging::CtxLogger>& logger, const plugin_protocol::LoadDataRequest& req,
             rt::Channel<plugin_use_case::LoadDataItem>& items) {
  auto fail = [&](const rt::Error& err) { (void)items.Send(ctx, plugin_use_case::LoadDataItem{.chunk = std::nullopt, .error = err}); };
  if (req.limit < 0) {
    fail(rt::Error::New("limit must not be negative"));
    return;
  }
  auto connection = service->Connect(ctx, req.connect_fields);
  if (!connection) return fail(rt::Error::Wrap(connection.error(), "module_use_case useCase read Connect failed"));
  ScopeExit close_connection([&] {
    if (auto st = service->CloseConnect(&*connection); !st) {
      logger->ErrorfWithCtx(ctx, "plugin_use_case useCase read CloseConnect failed: %s", st.error().Message().c_str());
    }
  });

  auto result = connection->Query(ctx, service->PrepareSql(req.query_fields));
  if (!result) return fail(rt::Error::Wrap(result.error(), "module_use_case useCase read Rows failed"));
  ScopeExit close_result([&] { (void)result->Close(); });

  const auto limit = static_cast<std::uint64_t>(req.limit);
  RowReader reader(*result);
  std::string batch = "[";
  std::uint64_t in_batch = 0;
  for (;;) {
    const std::size_t mark = batch.size();
    if (in_batch > 0) batch += ',';
    auto more = reader.AppendNext(batch);
    if (!more) return fail(rt::Error::Wrap(more.error(), "module_use_case useCase read mapScan failed"));
    if (!*more) {
      batch.resize(mark);
      break;
    }
    if (ctx.Done()) return;
    if (++in_batch == limit) {
      batch += ']';
      const std::size_t last_size = batch.size();
      if (auto st = SendBatch(ctx, items, std::move(batch), false); !st) {
        return fail(rt::Error::Wrap(st.error(), "module_use_case useCase read sendData failed"));
      }
      // The next batch is about as long; sizing it once saves regrowing it row by row.
      batch = std::string();
      batch.reserve(last_size + last_size / 8);
      batch += '[';
      in_batch = 0;
    }
  }
  if (const rt::Error& err = result->Err()) {
    return fail(rt::Error::Wrap(err, "module_use_case useCase read mapScan failed"));
  }
  batch += ']';
  if (auto st = SendBatch(ctx, items, std::move(batch), true); !st) {
    fail(rt::Error::Wrap(st.error(), "module_use_case useCase read sendData failed"));
  }
}

}  // namespace

plugin_use_case::LoadDataQueues UseCase::LoadData(const rt::Context& ctx, const plugin_protocol::LoadDataRequest& req) {
  plugin_use_case::LoadDataQueues queues{.items = std::make_shared<rt::Channel<plugin_use_case::LoadDataItem>>(0),
                                         .reader = std::make_unique<rt::TaskGroup>(ctx)};
  queues.reader->Go([service = service_, logger = logger_, req, items = queues.items](const rt::Context& load_ctx) {
    ReadAll(load_ctx, service, logger, req, *items);
    return rt::Status{};
  });
  return queues;
}

}  // namespace clickhouse_use_case
