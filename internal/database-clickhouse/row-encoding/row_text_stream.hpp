#pragma once
// Turns the blocks of a result into JSON row text, writing each block with two threads while a
// third decodes the next one: a block's rows are cut into runs of at most kRunRows rows, and
// the caller's thread and a helper take runs in turn until none is left, so writing rows (the
// costliest step of a load) is shared by both cores, and neither waits for the other when one
// is held up. A run never spans two batches of the caller's batch size, so a batch is made of
// whole runs and its text is never copied again. Each thread writes a run into a buffer of its
// own, sized for the longest text the rows can take, and the run keeps an exact copy: what
// runs hold is their text and little more. Runs come back in row order.
//
// The helper and the decoder are tasks on the pool of the group that the query's context
// descends from (a load's reader runs in one on the process's pool): a load takes threads the
// pool keeps instead of starting one of its own.
//
// The next block is decoded ahead only while the caller keeps up: when handing on a block's
// text (the time between calls) took several times as long as making it (the time in calls),
// the caller's client is what holds the stream back, and decoding ahead would only hold a
// second block for it. Such a stream holds one decoded block, others two; the block after the
// first is decoded only when asked for.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clickhouse-client/result.hpp"
#include "internal/database-clickhouse/row-encoding/block_prefetch.hpp"
#include "internal/database-clickhouse/row-encoding/row_encoder.hpp"
#include "tools/runtime/task_group.hpp"

namespace database_clickhouse::row_encoding {

// Consecutive rows of a block as JSON text.
struct RowRun {
  std::string text;  // the row objects, each followed by a comma
  std::size_t rows = 0;
};

class RowTextStream {
 public:
  // Rows per run: small enough that the two threads end a block close together, large enough
  // that taking a run costs nothing beside writing it.
  static constexpr std::size_t kRunRows = 1024;
  // A caller is slow when handing a block's text on takes more than this many times as long as
  // making it. A fast caller's hand-over waits for the writer to send the batch before, which
  // on a busy machine can take about as long as making the block; a slow client takes
  // thousands of times as long.
  static constexpr int kSlowCaller = 4;

  // As for BlockPrefetch: `result` was started under `query_ctx`, which `stop_query` ends.
  // `batch_rows`: runs end at every multiple of it (counted over the whole result); 0 for none.
  RowTextStream(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query,
                std::uint64_t batch_rows);
  RowTextStream(const RowTextStream&) = delete;
  RowTextStream& operator=(const RowTextStream&) = delete;
  // Stops decoding and waits until both tasks have ended.
  ~RowTextStream();

  // Replaces `runs` with the runs of the next rows: the rest of the current block, or with a
  // batch size below kRunRows the rest of the current batch. False once the rows have ended,
  // and then the result's Err() tells whether they ended early. Fails when a block could not
  // be decoded or bound, or writing its rows threw.
  rt::Result<bool> Next(std::vector<RowRun>& runs);

  // Blocks taken from the result so far, as BlockPrefetch::Decoded().
  std::size_t BlocksDecoded() const { return prefetch_.Decoded(); }

 private:
  void Help();
  // Writes runs of the current block with `encoder` until none is left to take.
  void WriteRuns(const RowEncoder& encoder, std::string& scratch);
  // Cuts the next rows of the current block into runs.
  void CutRuns();
  // Moves to the next block; false once the rows have ended.
  rt::Result<bool> NextBlock();

  BlockPrefetch prefetch_;
  std::optional<clickhouse_client::columns::Block> block_;
  RowEncoder mine_;
  RowEncoder helpers_;
  const std::uint64_t batch_rows_;
  using Clock = std::chrono::steady_clock;
  // The current block so far: time spent in Next (fetching and writing its rows) and between
  // calls (the caller handing text on).
  Clock::duration making_{};
  Clock::duration handing_on_{};
  std::optional<Clock::time_point> returned_;  // when Next last returned
  std::uint64_t rows_before_ = 0;              // rows of the blocks before the current one
  std::size_t cursor_ = 0;                     // the current block's first row not yet taken
  bool helper_bound_ = false;                  // helpers_ is bound to the current block
  struct Range {
    std::size_t from, to;
  };
  std::vector<Range> ranges_;  // the current block's runs
  std::vector<RowRun>* runs_ = nullptr;
  std::atomic<std::size_t> next_run_{0};
  std::string my_scratch_;
  std::string helper_scratch_;

  std::mutex mu_;
  std::condition_variable work_;  // a block to help with, or the end
  std::condition_variable done_;  // the helper is through with its block
  std::uint64_t asked_ = 0;       // blocks the helper was asked to help with
  std::uint64_t helped_ = 0;      // blocks it is through with
  bool stop_ = false;
  std::string helper_failure_;
  rt::TaskGroup helper_;  // last: its task starts once everything it uses exists, and ends first
};

}  // namespace database_clickhouse::row_encoding
