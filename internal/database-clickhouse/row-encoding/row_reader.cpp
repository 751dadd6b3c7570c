/*
 * Turns a client result into row objects one at a time, rebinding one RowEncoder to each block the
 * result yields.
 */
#include "internal/database-clickhouse/row-encoding/row_reader.hpp"

#include <vector>

namespace database_clickhouse::row_encoding {
std::vector<ResultColumn> ColumnsOf(const clickhouse_client::Result& result) {
  std::vector<ResultColumn> out;
  out.reserve(result.Columns().size());
  for (const auto& c : result.Columns()) out.push_back({c.name, c.type});
  return out;
}

RowReader::RowReader(clickhouse_client::Result& result) : result_(result), encoder_(ColumnsOf(result)) {}

rt::Result<bool> RowReader::AppendNext(std::string& out) {
  // A loop rather than an if, so blocks of zero rows are bound and skipped until one has rows or
  // the result ends.
  while (row_ == rows_) {
    if (!result_.NextBlock()) return false;
    const auto& block = result_.CurrentBlock();
    if (auto st = encoder_.Bind(block); !st) return rt::Fail(st.error());
    row_ = 0;
    rows_ = block.rows;
  }
  encoder_.AppendRow(out, row_++);
  return true;
}

}  // namespace database_clickhouse::row_encoding
