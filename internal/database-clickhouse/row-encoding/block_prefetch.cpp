#include "internal/database-clickhouse/row-encoding/block_prefetch.hpp"

namespace database_clickhouse::row_encoding {

BlockPrefetch::BlockPrefetch(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query)
    : stop_query_(std::move(stop_query)), decoder_(query_ctx) {
  decoder_.Go([this, &result](const rt::Context& ctx) {
    for (;;) {
      std::optional<clickhouse_client::columns::Block> block = result.TakeBlock();
      decoded_.fetch_add(1, std::memory_order_relaxed);
      const bool last = !block;  // the end travels as an empty hand-over
      if (blocks_.Send(ctx, std::move(block)) != rt::ChanStatus::Ok || last) return rt::Status{};
      bool leave = false;
      if (go_on_.Recv(ctx, leave) != rt::ChanStatus::Ok) return rt::Status{};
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

std::size_t BlockPrefetch::Decoded() const { return decoded_.load(std::memory_order_relaxed); }

rt::Result<std::optional<clickhouse_client::columns::Block>> BlockPrefetch::Next(bool decode_ahead) {
  if (ended_) return std::nullopt;
  // With room for one leave and at most one given before its block is taken, this never waits.
  if (!next_allowed_) (void)go_on_.Send(decoder_.ctx(), true);
  next_allowed_ = false;
  std::optional<clickhouse_client::columns::Block> block;
  if (blocks_.Recv(decoder_.ctx(), block) != rt::ChanStatus::Ok || !block) {
    // The thread sent the end (and returns) or was stopped: either way it is done with the
    // result once joined. Only a throw leaves an error in the group.
    ended_ = true;
    if (rt::Error failed = decoder_.Wait()) return rt::Fail(std::move(failed));
    return std::nullopt;
  }
  if (decode_ahead) {
    (void)go_on_.Send(decoder_.ctx(), true);
    next_allowed_ = true;
  }
  return block;
}

}  // namespace database_clickhouse::row_encoding
