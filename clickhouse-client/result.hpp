#pragma once
// The rows of one query, pulled from the server as they are read: row by row, or block by
// block for fast paths. Reading obeys the context the query was started with; when that
// context ends the query is cancelled on the server and Err() reports why the rows ended.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/core/link.hpp"
#include "tools/runtime/context.hpp"

namespace clickhouse_client {

class LinkPool;

class Result {
 public:
  Result(std::shared_ptr<LinkPool> pool, std::unique_ptr<Link> link, StartedQuery started, rt::Context ctx);
  Result(Result&&) noexcept;
  Result& operator=(Result&&) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result();

  const std::vector<ColumnInfo>& Columns() const noexcept { return columns_; }

  // Moves to the next row; false when the rows have ended (then see Err()).
  bool Next();
  // Moves to the next block with rows; false when the rows have ended. Rows of the block left
  // behind are skipped; mixing with Next() continues after the new block.
  bool NextBlock();
  // Moves to the next block with rows and hands it over whole; nullopt when the rows have
  // ended (then see Err()). For readers that keep a block while the next one is decoded.
  std::optional<columns::Block> TakeBlock();
  // The block of the current row (or the block NextBlock moved to).
  const columns::Block& CurrentBlock() const { return *block_; }
  std::size_t RowInBlock() const noexcept { return row_; }

  // The current row: one value per column.
  columns::Value ValueAt(std::size_t column) const;
  std::vector<columns::Value> Row() const;

  // Why the rows ended early; empty after a complete result.
  const rt::Error& Err() const noexcept { return err_; }
  // Releases the link; a query still running is cancelled on the server. Idempotent.
  rt::Status Close();

 private:
  bool Fetch();
  void Finish();

  std::shared_ptr<LinkPool> pool_;
  std::unique_ptr<Link> link_;
  std::vector<ColumnInfo> columns_;
  rt::Context ctx_;
  std::optional<columns::Block> first_block_;  // rows that came with the columns, not yet read
  std::optional<columns::Block> block_;
  std::size_t row_ = 0;
  bool done_ = false;
  rt::Error err_;
};

}  // namespace clickhouse_client
