#include "internal/database-clickhouse/plugin-use-case/block_prefetch.hpp"

namespace database_clickhouse::plugin_use_case {

BlockPrefetch::BlockPrefetch(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query)
    : stop_query_(std::move(stop_query)), decoder_(query_ctx) {
  decoder_.Go([this, &result](const rt::Context& ctx) {
    for (;;) {
      std::optional<clickhouse_client::columns::Block> block = result.TakeBlock();
      const bool last = !block;  // the end travels as an empty hand-over
      if (blocks_.Send(ctx, std::move(block)) != rt::ChanStatus::Ok || last) return rt::Status{};
    }
  });
}

BlockPrefetch::~BlockPrefetch() { Stop(); }

void BlockPrefetch::Stop() {
  ended_ = true;
  // Harmless once the rows have ended; otherwise it wakes a read that waits on the server.
  if (stop_query_) stop_query_();
  decoder_.Cancel();
  (void)decoder_.Wait();
}

rt::Result<std::optional<clickhouse_client::columns::Block>> BlockPrefetch::Next() {
  if (ended_) return std::nullopt;
  std::optional<clickhouse_client::columns::Block> block;
  if (blocks_.Recv(decoder_.ctx(), block) != rt::ChanStatus::Ok || !block) {
    // The thread sent the end (and returns) or was stopped: either way it is done with the
    // result once joined. Only a throw leaves an error in the group.
    ended_ = true;
    if (rt::Error failed = decoder_.Wait()) return rt::Fail(std::move(failed));
    return std::nullopt;
  }
  return block;
}

}  // namespace database_clickhouse::plugin_use_case
