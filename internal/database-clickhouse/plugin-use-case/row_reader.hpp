#pragma once
// Pulls the rows of a result block by block and appends each as a row object, so callers
// never hold more than the block being read and the text they are building.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "clickhouse-client/result.hpp"
#include "internal/database-clickhouse/plugin-use-case/block_prefetch.hpp"
#include "internal/database-clickhouse/plugin-use-case/row_encoder.hpp"

namespace database_clickhouse::plugin_use_case {

class RowReader {
 public:
  explicit RowReader(clickhouse_client::Result& result);
  // Decodes the next block on a thread of its own while the rows of the current one are
  // written (see BlockPrefetch for what the arguments must be).
  RowReader(clickhouse_client::Result& result, const rt::Context& query_ctx, rt::CancelFunc stop_query);

  // Appends the next row object to `out`; false once the rows have ended, and then the
  // result's Err() tells whether they ended early.
  rt::Result<bool> AppendNext(std::string& out);

 private:
  // The next block with rows, from the result or the prefetch thread.
  rt::Result<bool> NextBlock();

  clickhouse_client::Result& result_;
  RowEncoder encoder_;
  std::unique_ptr<BlockPrefetch> prefetch_;
  std::optional<clickhouse_client::columns::Block> taken_;  // the prefetched block being read
  std::size_t row_ = 0;
  std::size_t rows_ = 0;
};

}  // namespace database_clickhouse::plugin_use_case
