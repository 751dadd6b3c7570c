#pragma once
// Pulls the rows of a result block by block and appends each as a row object, so callers
// never hold more than the block being read and the text they are building.
#include <cstddef>
#include <string>
#include <vector>

#include "clickhouse-client/result.hpp"
#include "internal/database-clickhouse/row-encoding/row_encoder.hpp"

namespace database_clickhouse::row_encoding {

// The names and types of a result's columns, as a RowEncoder plans them.
std::vector<ResultColumn> ColumnsOf(const clickhouse_client::Result& result);

class RowReader {
 public:
  explicit RowReader(clickhouse_client::Result& result);

  // Appends the next row object to `out`; false once the rows have ended, and then the
  // result's Err() tells whether they ended early. Fails when a block's columns cannot be
  // bound (they are not the result's).
  rt::Result<bool> AppendNext(std::string& out);

 private:
  clickhouse_client::Result& result_;
  RowEncoder encoder_;
  std::size_t row_ = 0;
  std::size_t rows_ = 0;
};

}  // namespace database_clickhouse::row_encoding
