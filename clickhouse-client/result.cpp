#include "clickhouse-client/result.hpp"

#include "clickhouse-client/link_pool.hpp"

namespace clickhouse_client {
namespace {

using namespace std::chrono_literals;

// A result left before its end is read on when what is left is a short tail already on its
// way (the end of a count whose one row was taken, the last bytes of a small answer): that
// keeps the link for the next query and spares the server a kill of a query that has ended.
// Past these bounds the server is taken to be still at work and the query is stopped. The wait
// leaves room for a busy machine: a tail that is on its way seldom takes a millisecond, but a
// loaded host can hold the reading thread off the CPU for tens of them.
constexpr std::uint64_t kMaxTailBytes = 1 << 20;
constexpr auto kMaxTailWait = 150ms;

}  // namespace

Result::Result(std::shared_ptr<LinkPool> pool, std::unique_ptr<Link> link, StartedQuery started, rt::Context ctx)
    : pool_(std::move(pool)),
      link_(std::move(link)),
      columns_(std::move(started.columns)),
      ctx_(std::move(ctx)),
      first_block_(std::move(started.first_block)) {}

Result::Result(Result&& o) noexcept
    : pool_(std::move(o.pool_)),
      link_(std::move(o.link_)),
      columns_(std::move(o.columns_)),
      ctx_(std::move(o.ctx_)),
      first_block_(std::move(o.first_block_)),
      block_(std::move(o.block_)),
      row_(o.row_),
      done_(o.done_),
      err_(std::move(o.err_)) {
  o.done_ = true;
}

Result& Result::operator=(Result&& o) noexcept {
  if (this != &o) {
    (void)Close();
    pool_ = std::move(o.pool_);
    link_ = std::move(o.link_);
    columns_ = std::move(o.columns_);
    ctx_ = std::move(o.ctx_);
    first_block_ = std::move(o.first_block_);
    block_ = std::move(o.block_);
    row_ = o.row_;
    done_ = o.done_;
    err_ = std::move(o.err_);
    o.done_ = true;
  }
  return *this;
}

Result::~Result() { (void)Close(); }

void Result::Finish() {
  done_ = true;
  if (!link_) return;
  if (!link_->Reusable()) link_->Abort();
  if (pool_) pool_->Release(std::move(link_));
  link_.reset();
}

bool Result::Fetch() {
  if (done_ || !link_) {
    done_ = true;
    return false;
  }
  if (ctx_.Done()) {
    err_ = ctx_.Err();
    Finish();
    return false;
  }
  // The next block is decoded only after the last one is gone: a result never holds two.
  block_.reset();
  if (first_block_) {
    block_ = std::move(first_block_);
    first_block_.reset();
    return true;
  }
  auto next = link_->Next(ctx_);
  if (!next) {
    err_ = next.error();
    Finish();
    return false;
  }
  if (!*next) {
    Finish();
    return false;
  }
  block_ = std::move(*next);
  return true;
}

bool Result::Next() {
  if (block_ && row_ + 1 < block_->rows) {
    ++row_;
    return true;
  }
  if (!Fetch()) return false;
  row_ = 0;
  return true;
}

bool Result::NextBlock() {
  if (!Fetch()) return false;
  // Next() after this continues with the following block.
  row_ = block_->rows == 0 ? 0 : block_->rows - 1;
  return true;
}

std::optional<columns::Block> Result::TakeBlock() {
  if (!Fetch()) return std::nullopt;
  std::optional<columns::Block> taken = std::move(block_);
  block_.reset();
  row_ = 0;
  return taken;
}

columns::Value Result::ValueAt(std::size_t column) const { return block_->columns.at(column).column->ValueAt(row_); }

std::vector<columns::Value> Result::Row() const {
  std::vector<columns::Value> row;
  row.reserve(block_->columns.size());
  for (const auto& c : block_->columns) row.push_back(c.column->ValueAt(row_));
  return row;
}

rt::Status Result::Close() {
  if (!done_) {
    done_ = true;
    if (link_) {
      bool ended = false;
      // A caller whose context has ended wants the query stopped, not read on.
      if (!ctx_.Done()) {
        auto [tail_ctx, cancel] = rt::WithTimeout(ctx_, kMaxTailWait);
        rt::CancelGuard guard(cancel);
        ended = link_->FinishTail(tail_ctx, kMaxTailBytes);
      }
      if (ended && pool_) {
        pool_->Release(std::move(link_));
      } else {
        link_->Abort();  // the query may still be running: stop it on the server
      }
    }
    link_.reset();
  }
  first_block_.reset();
  block_.reset();
  return {};
}

}  // namespace clickhouse_client
