#pragma once
// Columns whose type a block may name but whose values this decoder does not read. A header
// block (no rows) lists them like any other column; a block with rows fails with an error that
// names the column, its type and what to select instead, because their bytes cannot be skipped
// without knowing their layout.
#include <string>

#include "clickhouse-client/columns/column.hpp"

namespace clickhouse_client::columns {

// The payload of the error a column gives when asked for values it cannot read; the block
// reader turns it into a ColumnNotReadable error for the named column.
struct UnreadableValues {
  std::string reason;  // why, without the column: "it holds aggregation states"
};
rt::Error UnreadableValuesError(std::string reason);

// The payload of the error for a block column whose values cannot be read. Its text, which
// callers may show as it stands, is for example: column "s" has type
// AggregateFunction(sum, UInt64), which cannot be read (it holds aggregation states, not
// values): select finalizeAggregation(s) instead.
struct ColumnNotReadable {
  std::string column;
  std::string type;
  std::string reason;
};
rt::Error ColumnNotReadableError(const std::string& column, const std::string& type, const std::string& reason);

class UnreadableColumn final : public Column {
 public:
  UnreadableColumn(TypePtr type, std::string reason) : Column(std::move(type)), reason_(std::move(reason)) {}
  rt::Status LoadPrefix(DecodeContext&) override;
  rt::Status LoadData(DecodeContext&, std::size_t rows) override;
  Value ValueAt(std::size_t) const override { return Value::Null(); }  // never holds a row
  bool IsNullAt(std::size_t) const override { return true; }
  rt::Status ExpandSparse(std::span<const std::size_t>, std::size_t) override;

 private:
  std::string reason_;
};

}  // namespace clickhouse_client::columns
