#pragma once
// Reads and decodes the blocks of a result on a thread of its own, one block ahead of the
// reader: receiving and decoding the next block overlaps with turning the current one into
// rows, so a load uses a second core. At most two blocks are held: the reader's and the one
// waiting to be taken.
#include <optional>

#include "clickhouse-client/result.hpp"
#include "tools/runtime/channel.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/task_group.hpp"

namespace database_clickhouse::plugin_use_case {

class BlockPrefetch {
 public:
  // `result` must have been started under `query_ctx`, and `stop_query` must end that context:
  // stopping early cancels a read that waits on the server, so the thread ends at once.
  BlockPrefetch(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query);
  BlockPrefetch(const BlockPrefetch&) = delete;
  BlockPrefetch& operator=(const BlockPrefetch&) = delete;
  // Stops reading (when the rows have not ended) and joins the thread.
  ~BlockPrefetch();

  // The next block with rows; nullopt once they have ended or the query was stopped. After
  // nullopt the thread has ended, and the result's Err() tells whether the rows ended early.
  // Fails when decoding failed in a way the result could not report (the thread threw).
  rt::Result<std::optional<clickhouse_client::columns::Block>> Next();

 private:
  void Stop();

  rt::CancelFunc stop_query_;
  // Unbuffered: the thread decodes one block and waits until the reader takes it.
  rt::Channel<std::optional<clickhouse_client::columns::Block>> blocks_{0};
  bool ended_ = false;
  rt::TaskGroup decoder_;  // declared last: joined before the queue goes
};

}  // namespace database_clickhouse::plugin_use_case
