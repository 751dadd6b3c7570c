#include "internal/database-clickhouse/row-encoding/row_text_stream.hpp"

#include <algorithm>
#include <exception>

#include "internal/database-clickhouse/row-encoding/row_reader.hpp"

namespace database_clickhouse::row_encoding {
RowTextStream::RowTextStream(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query,
                             std::uint64_t batch_rows)
    : prefetch_(result, query_ctx, std::move(stop_query)),
      mine_(ColumnsOf(result)),
      helpers_(ColumnsOf(result)),
      batch_rows_(batch_rows),
      helper_(query_ctx) {
  helper_.Go([this](const rt::Context&) {
    Help();
    return rt::Status{};
  });
}

RowTextStream::~RowTextStream() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_one();
  (void)helper_.Wait();  // after any block it is writing: the block and the runs are still here
}

void RowTextStream::Help() {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      work_.wait(lock, [&] { return stop_ || asked_ != seen; });
      if (stop_) return;
      seen = asked_;
    }
    std::string failure;
    try {
      WriteRuns(helpers_, helper_scratch_);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    {
      std::lock_guard lock(mu_);
      helped_ = seen;
      helper_failure_ = std::move(failure);
    }
    done_.notify_one();
  }
}

void RowTextStream::WriteRuns(const RowEncoder& encoder, std::string& scratch) {
  for (;;) {
    const std::size_t run = next_run_.fetch_add(1, std::memory_order_relaxed);
    if (run >= ranges_.size()) return;
    const Range range = ranges_[run];
    scratch.clear();
    encoder.AppendRows(scratch, range.from, range.to, nullptr);
    RowRun& out = (*runs_)[run];
    out.text.assign(scratch);  // exactly as long as the text
    out.rows = range.to - range.from;
  }
}

void RowTextStream::CutRuns() {
  ranges_.clear();
  const std::size_t rows = block_->rows;
  // A small batch size takes one batch's rows at a time, so that a slow stream holds the text
  // of one batch rather than of a whole block; larger ones take the block.
  const bool whole_block = batch_rows_ == 0 || batch_rows_ >= kRunRows;
  std::size_t from = cursor_;
  while (from < rows) {
    std::size_t to = std::min(rows, from + kRunRows);
    if (batch_rows_ > 0) {
      const std::uint64_t into_batch = (rows_before_ + from) % batch_rows_;
      to = static_cast<std::size_t>(std::min<std::uint64_t>(to, from + (batch_rows_ - into_batch)));
    }
    ranges_.push_back({from, to});
    from = to;
    if (!whole_block) break;
  }
  cursor_ = from;
}

rt::Result<bool> RowTextStream::NextBlock() {
  // Decided from the block just done. Nothing is known before the first one, and a burst of
  // slow streams that all held two blocks at their start would reach twice the memory.
  const bool decode_ahead = block_ && handing_on_ <= kSlowCaller * making_;
  making_ = handing_on_ = {};
  if (block_) rows_before_ += block_->rows;
  block_.reset();  // the helper is through with it: the last call waited for that
  auto next = prefetch_.Next(decode_ahead);
  if (!next) return rt::Fail(next.error());
  if (!*next) return false;
  block_ = std::move(*next);
  cursor_ = 0;
  if (auto st = mine_.Bind(*block_); !st) return rt::Fail(st.error());
  helper_bound_ = false;
  return true;
}

rt::Result<bool> RowTextStream::Next(std::vector<RowRun>& runs) {
  runs.clear();
  const Clock::time_point called = Clock::now();
  if (returned_) handing_on_ += called - *returned_;
  struct Timed {  // counts this call, the fetch of a block included, as making the block
    RowTextStream& stream;
    Clock::time_point called;
    ~Timed() {
      stream.returned_ = Clock::now();
      stream.making_ += *stream.returned_ - called;
    }
  };
  if (!block_ || cursor_ == block_->rows) {
    auto more = NextBlock();
    if (!more || !*more) return more;
  }
  Timed timed{*this, called};
  CutRuns();
  runs.resize(ranges_.size());
  runs_ = &runs;
  next_run_.store(0, std::memory_order_relaxed);
  const bool shared = ranges_.size() > 1;  // a block of one run is not worth waking the helper
  if (shared) {
    if (!helper_bound_) {
      (void)helpers_.Bind(*block_);  // the same columns as mine_ took
      helper_bound_ = true;
    }
    {
      std::lock_guard lock(mu_);
      ++asked_;
    }
    work_.notify_one();
  }
  WriteRuns(mine_, my_scratch_);
  if (shared) {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return helped_ == asked_; });
    if (!helper_failure_.empty()) return rt::Fail(rt::Error::New(helper_failure_));
  }
  return true;
}

}  // namespace database_clickhouse::row_encoding
