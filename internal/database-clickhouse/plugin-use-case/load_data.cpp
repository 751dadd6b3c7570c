#include <algorithm>

#include "internal/database-clickhouse/plugin-use-case/error_texts.hpp"
#include "internal/database-clickhouse/plugin-use-case/use_case.hpp"
#include "internal/database-clickhouse/row-encoding/batch_text.hpp"
#include "internal/database-clickhouse/row-encoding/row_text_stream.hpp"
#include "tools/heap/heap.hpp"
#include "tools/runtime/scope_exit.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

// A stream holds one decoded block besides its batch, and ClickHouse's blocks hold up to
// 65,536 rows by default (a Log table always sends that many): at 1 KB a row that is 64 MiB
// for a stream that sends ten rows at a time. Blocks of about `limit` rows keep what a stream
// holds in proportion to what it sends; the floor keeps per-block costs small for tiny
// limits, the ceiling is the server's own default. MergeTree reads also stop at a byte size.
// A read-only login may not change them: its loads then run in the server's own blocks.
constexpr std::uint64_t kMinBlockRows = 1024;
constexpr std::uint64_t kMaxBlockRows = 65536;
constexpr std::string_view kMaxBlockBytes = "1048576";

clickhouse_client::Settings BlockSettings(std::uint64_t limit) {
  const std::uint64_t rows = limit == 0 ? kMaxBlockRows : std::clamp(limit, kMinBlockRows, kMaxBlockRows);
  return {{.name = "max_block_size", .value = std::to_string(rows)},
          {.name = "preferred_block_size_bytes", .value = std::string(kMaxBlockBytes)}};
}

// Hands one batch over; waits until the writer takes it or the request ends.
rt::Status SendBatch(const rt::Context& ctx, rt::Channel<::plugin_use_case::LoadDataItem>& items,
                     row_encoding::BatchText batch, bool complete) {
  if (ctx.Done()) return rt::Fail(error_texts::kContextDone);
  ::plugin_use_case::LoadDataItem item;
  item.chunk.emplace();
  item.chunk->data.encoded = std::move(batch).Take();
  item.chunk->complete = complete;
  if (items.Send(ctx, std::move(item)) != rt::ChanStatus::Ok) return rt::Fail(error_texts::kContextDone);
  return {};
}

// One load: the rows of the statement in batches of exactly `limit` rows (every row in the
// final batch when `limit` is 0), the last batch marked complete. Ends by handing over either
// the complete batch or one error, or silently once the request has ended.
void ReadAll(const rt::Context& ctx, const std::shared_ptr<plugin_service::Interface>& service,
             const std::shared_ptr<logging::CtxLogger>& logger, const plugin_protocol::LoadDataRequest& req,
             rt::Channel<::plugin_use_case::LoadDataItem>& items) {
  auto fail = [&](const rt::Error& err) {
    (void)items.Send(ctx, ::plugin_use_case::LoadDataItem{.chunk = std::nullopt, .error = err});
  };
  if (req.limit < 0) {
    fail(rt::Error::New(error_texts::kNegativeLimit));
    return;
  }
  auto connection = service->Connect(ctx, req.connect_fields);
  if (!connection) return fail(rt::Error::Wrap(connection.error(), error_texts::kLoadConnectFailed));
  rt::ScopeExit close_connection([&] {
    if (auto st = service->CloseConnect(&*connection); !st) {
      logger->ErrorfWithCtx(ctx, error_texts::kLoadCloseFailedFormat, st.error().Message().c_str());
    }
  });

  const auto limit = static_cast<std::uint64_t>(req.limit);
  // The query has a context of its own, so that the block reader can stop a read that waits
  // on the server when the load ends early.
  auto [query_ctx, stop_query] = rt::WithCancel(ctx);
  auto result = connection->Query(query_ctx, service->PrepareSql(req.query_fields), {}, BlockSettings(limit));
  if (!result) return fail(rt::Error::Wrap(result.error(), error_texts::kLoadRowsFailed));

  row_encoding::RowTextStream rows(*result, query_ctx, stop_query, limit);
  row_encoding::BatchText batch;
  std::uint64_t in_batch = 0;
  std::vector<row_encoding::RowRun> runs;
  for (;;) {
    auto more = rows.Next(runs);
    if (!more) {
      const rt::Error scan = rt::Error::Wrap(more.error(), error_texts::kRowScanFailed);
      return fail(rt::Error::Wrap(scan, error_texts::kLoadScanFailed));
    }
    if (!*more) break;
    if (ctx.Done()) return;
    for (row_encoding::RowRun& run : runs) {  // a run lies within one batch
      batch.Append(std::move(run.text));
      in_batch += run.rows;
      if (in_batch == limit) {
        if (auto st = SendBatch(ctx, items, std::move(batch), false); !st) {
          return fail(rt::Error::Wrap(st.error(), error_texts::kLoadSendFailed));
        }
        batch = row_encoding::BatchText();
        in_batch = 0;
      }
    }
  }
  if (const rt::Error& err = result->Err()) {
    return fail(rt::Error::Wrap(err, error_texts::kLoadScanFailed));
  }
  if (auto st = SendBatch(ctx, items, std::move(batch), true); !st) {
    fail(rt::Error::Wrap(st.error(), error_texts::kLoadSendFailed));
  }
}

}  // namespace

::plugin_use_case::LoadDataQueues UseCase::LoadData(const rt::Context& ctx,
                                                    const plugin_protocol::LoadDataRequest& req) {
  ::plugin_use_case::LoadDataQueues queues{.items = std::make_shared<rt::Channel<::plugin_use_case::LoadDataItem>>(0),
                                           .reader = std::make_unique<rt::TaskGroup>(ctx, tasks_)};
  queues.reader->Go([service = service_, logger = logger_, req, items = queues.items](const rt::Context& load_ctx) {
    heap::BurstScope burst;  // outlives everything ReadAll holds
    ReadAll(load_ctx, service, logger, req, *items);
    return rt::Status{};
  });
  return queues;
}

}  // namespace database_clickhouse::plugin_use_case
