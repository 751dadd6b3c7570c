/*
 * Yields one JSON row object per call. Blocks come either straight from the result or, with the
 * second constructor, from a BlockPrefetch. The encoder is bound to each block before its first
 * row, and row_ and rows_ track the place within that block.
 */
#include "internal/database-clickhouse/plugin-use-case/row_reader.hpp"

#include <vector>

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

RowReader::RowReader(clickhouse_client::Result& result) : result_(result), encoder_(ColumnsOf(result)) {}

RowReader::RowReader(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query)
    : result_(result),
      encoder_(ColumnsOf(result)),
      prefetch_(std::make_unique<BlockPrefetch>(result, query_ctx, std::move(stop_query))) {}

rt::Result<bool> RowReader::NextBlock() {
  // Without prefetch the result itself holds the current block, which is read back through
  // CurrentBlock.
  if (!prefetch_) return result_.NextBlock();
  taken_.reset();  // the encoder's columns are bound again before the next row
  auto next = prefetch_->Next();
  if (!next) return rt::Fail(rt::Error::Wrap(next.error(), error_texts::kRowScanFailed));
  taken_ = std::move(*next);
  return taken_.has_value();
}

rt::Result<bool> RowReader::AppendNext(std::string& out) {
  // This is a loop, not an if: a block of zero rows leaves row_ equal to rows_, so the next block
  // is fetched.
  while (row_ == rows_) {
    auto more = NextBlock();
    if (!more) return rt::Fail(more.error());
    if (!*more) return false;
    const auto& block = prefetch_ ? *taken_ : result_.CurrentBlock();
    if (auto st = encoder_.Bind(block); !st) {
      return rt::Fail(rt::Error::Wrap(st.error(), error_texts::kRowScanFailed));
    }
    row_ = 0;
    rows_ = block.rows;
  }
  encoder_.AppendRow(out, row_++);
  return true;
}

}  // namespace database_clickhouse::plugin_use_case
