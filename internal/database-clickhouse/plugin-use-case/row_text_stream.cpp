/*
 * Encodes each block as runs of kRunRows rows, written by the calling thread and one helper thread
 * at once, each with its own encoder bound to the same block. Runs are claimed through the atomic
 * next_run_, so each run is written by exactly one thread. mu_ guards stop_, asked_, helped_ and
 * helper_failure_. Next raises asked_ to hand the block over and waits until helped_ catches up,
 * so the returned runs are complete and the helper is idle between calls.
 */
#include "internal/database-clickhouse/plugin-use-case/row_text_stream.hpp"

#include <algorithm>
#include <exception>

#include "internal/database-clickhouse/plugin-use-case/error_texts.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

std::vector<ResultColumn> ColumnsOf(const clickhouse_client::Result& result) {
  std::vector<ResultColumn> out;
  out.reserve(result.Columns().size());
  for (const auto& c : result.Columns()) out.push_back({c.name, c.type});
  return out;
}

}  // namespace

RowTextStream::RowTextStream(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query)
    : prefetch_(result, query_ctx, std::move(stop_query)),
      mine_(ColumnsOf(result)),
      helpers_(ColumnsOf(result)),
      helper_([this] { Help(); }) {}

RowTextStream::~RowTextStream() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_one();
  helper_.join();  // after any block it is writing: the block and the runs are still here
}

void RowTextStream::Help() {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // `seen` stops a wake-up that carries no new request from writing the runs again.
      work_.wait(lock, [&] { return stop_ || asked_ != seen; });
      if (stop_) return;
      seen = asked_;
    }
    std::string failure;
    try {
      WriteRuns(helpers_);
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

void RowTextStream::WriteRuns(const RowEncoder& encoder) {
  for (;;) {
    const std::size_t run = next_run_.fetch_add(1, std::memory_order_relaxed);
    // Relaxed order is enough here, because Next resets the counter before taking mu_ to ask, and
    // reads the runs only after waiting on mu_.
    if (run >= run_count_) return;
    const std::size_t from = run * kRunRows;
    encoder.AppendRows(runs_[run].text, from, std::min(rows_, from + kRunRows), runs_[run].ends);
  }
}

rt::Result<std::span<const RowRun>> RowTextStream::Next() {
  block_.reset();  // the helper is through with it: the last call waited for that
  auto next = prefetch_.Next();
  if (!next) return rt::Fail(rt::Error::Wrap(next.error(), error_texts::kRowScanFailed));
  if (!*next) return std::span<const RowRun>();
  block_ = std::move(*next);
  if (auto st = mine_.Bind(*block_); !st) return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kRowScanFailed));
  rows_ = block_->rows;
  // This is ceiling division: 2 * kRunRows + 1 rows make 3 runs, the last holding one row.
  run_count_ = (rows_ + kRunRows - 1) / kRunRows;
  // runs_ only grows, so its texts keep their buffers from one block to the next.
  if (runs_.size() < run_count_) runs_.resize(run_count_);
  for (std::size_t i = 0; i < run_count_; ++i) {
    runs_[i].text.clear();
    runs_[i].ends.clear();
  }
  next_run_.store(0, std::memory_order_relaxed);
  const bool shared = run_count_ > 1;  // a block of one run is not worth waking the helper
  if (shared) {
    (void)helpers_.Bind(*block_);  // the same columns as mine_ just took
    {
      std::lock_guard lock(mu_);
      ++asked_;
    }
    work_.notify_one();
  }
  WriteRuns(mine_);
  if (shared) {
    std::unique_lock lock(mu_);
    // Until the helper reports this request done, it may still be using the runs and block_.
    done_.wait(lock, [&] { return helped_ == asked_; });
    if (!helper_failure_.empty()) {
      return rt::Fail(rt::Error::Wrap(rt::Error::New(helper_failure_), error_texts::kRowScanFailed));
    }
  }
  return std::span<const RowRun>(runs_.data(), run_count_);
}

}  // namespace database_clickhouse::plugin_use_case
