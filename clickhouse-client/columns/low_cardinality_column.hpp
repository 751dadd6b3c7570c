#pragma once
// LowCardinality(T) and LowCardinality(Nullable(T)): a dictionary of distinct values plus one
// index per row. For the Nullable form, slot 0 of each dictionary stands for NULL.
#include <cstdint>
#include <span>
#include <vector>

#include "clickhouse-client/columns/column.hpp"

namespace clickhouse_client::columns {

class LowCardinalityColumn final : public Column {
 public:
  // `dictionary` is a column of the inner type without Nullable.
  LowCardinalityColumn(TypePtr type, ColumnPtr dictionary, bool nullable)
      : Column(std::move(type)), dictionary_(std::move(dictionary)), nullable_(nullable) {}

  rt::Status LoadPrefix(DecodeContext& ctx) override;
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t row) const override;
  bool IsNullAt(std::size_t row) const override { return nullable_ && nulls_[row] != 0; }

  const Column& Dictionary() const noexcept { return *dictionary_; }
  // Row → position in Dictionary().
  std::span<const std::uint32_t> Indexes() const noexcept { return indexes_; }

 private:
  rt::Status LoadGroup(DecodeContext& ctx, std::size_t& left);

  ColumnPtr dictionary_;
  bool nullable_;
  bool has_prefix_ = false;
  std::vector<std::uint32_t> indexes_;
  std::vector<std::uint8_t> nulls_;  // only for the Nullable form
};

}  // namespace clickhouse_client::columns
