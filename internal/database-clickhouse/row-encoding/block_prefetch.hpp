#pragma once
// Reads and decodes the blocks of a result on a thread of its own. Asked to, it decodes one
// block ahead of the reader: receiving and decoding the next block overlaps with turning the
// current one into rows, so a load uses a second core. Otherwise it decodes a block only once
// the reader asks for it, and the reader holds one block instead of two; a reader whose client
// takes rows more slowly than they are made loses nothing by that. At most two blocks are held:
// the reader's and the one decoded ahead.
#include <atomic>
#include <cstddef>
#include <optional>

#include "clickhouse-client/result.hpp"
#include "tools/runtime/channel.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/task_group.hpp"

namespace database_clickhouse::row_encoding {

class BlockPrefetch {
 public:
  // `result` must have been started under `query_ctx`, and `stop_query` must end that context:
  // stopping early cancels a read that waits on the server, so the thread ends at once. The
  // first block is decoded at once.
  BlockPrefetch(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query);
  BlockPrefetch(const BlockPrefetch&) = delete;
  BlockPrefetch& operator=(const BlockPrefetch&) = delete;
  // Stops reading (when the rows have not ended) and joins the thread.
  ~BlockPrefetch();

  // The next block with rows; nullopt once they have ended or the query was stopped. With
  // `decode_ahead` the block after it is decoded at once, without only when asked for. After
  // nullopt the thread has ended, and the result's Err() tells whether the rows ended early.
  // Fails when decoding failed in a way the result could not report (the thread threw).
  rt::Result<std::optional<clickhouse_client::columns::Block>> Next(bool decode_ahead = true);

  // Blocks taken from the result so far (the end counts as one): with the last Next() made
  // without decoding ahead, exactly those handed to the reader.
  std::size_t Decoded() const;

 private:
  void Stop();

  rt::CancelFunc stop_query_;
  // Unbuffered: the thread decodes one block and waits until the reader takes it.
  rt::Channel<std::optional<clickhouse_client::columns::Block>> blocks_{0};
  // Leave to decode one more block; the reader gives at most one before taking that block.
  rt::Channel<bool> go_on_{1};
  bool next_allowed_ = true;  // the first block needs no leave
  bool ended_ = false;
  std::atomic<std::size_t> decoded_{0};
  rt::TaskGroup decoder_;  // declared last: joined before the queues go
};

}  // namespace database_clickhouse::row_encoding
