#pragma once
// Columns built from other columns: Nullable, Array (and Map, which is laid out as
// Array(Tuple(K, V))), Tuple, and Nothing.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "clickhouse-client/columns/column.hpp"

namespace clickhouse_client::columns {

class NullableColumn final : public Column {
 public:
  NullableColumn(TypePtr type, ColumnPtr nested) : Column(std::move(type)), nested_(std::move(nested)) {}
  rt::Status LoadPrefix(DecodeContext& ctx) override { return nested_->LoadPrefix(ctx); }
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t row) const override;
  bool IsNullAt(std::size_t row) const override { return nulls_[row] != 0; }
  rt::Status ExpandSparse(std::span<const std::size_t> positions, std::size_t total) override;

  std::span<const std::uint8_t> NullMap() const noexcept { return nulls_; }
  // Holds a placeholder value at every null row.
  const Column& Nested() const noexcept { return *nested_; }

 private:
  std::vector<std::uint8_t> nulls_;
  ColumnPtr nested_;
};

// Array(T); for Map(K, V) the nested column is a Tuple(K, V) and ValueAt yields a map.
class ArrayColumn final : public Column {
 public:
  ArrayColumn(TypePtr type, ColumnPtr nested, bool is_map)
      : Column(std::move(type)), nested_(std::move(nested)), is_map_(is_map) {}
  rt::Status LoadPrefix(DecodeContext& ctx) override { return nested_->LoadPrefix(ctx); }
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t row) const override;

  // Rows [first, second) of Nested() belong to `row`.
  std::pair<std::size_t, std::size_t> Range(std::size_t row) const {
    return {row == 0 ? 0 : ends_[row - 1], ends_[row]};
  }
  const Column& Nested() const noexcept { return *nested_; }
  bool is_map() const noexcept { return is_map_; }

 private:
  std::vector<std::uint64_t> ends_;
  ColumnPtr nested_;
  bool is_map_;
};

class TupleColumn final : public Column {
 public:
  TupleColumn(TypePtr type, std::vector<ColumnPtr> elements)
      : Column(std::move(type)), elements_(std::move(elements)) {}
  rt::Status LoadPrefix(DecodeContext& ctx) override;
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t row) const override;
  rt::Status ExpandSparse(std::span<const std::size_t> positions, std::size_t total) override;

  std::size_t ElementCount() const noexcept { return elements_.size(); }
  const Column& Element(std::size_t i) const noexcept { return *elements_[i]; }
  Column& MutableElement(std::size_t i) noexcept { return *elements_[i]; }
  // Tuple elements may each carry their own serialization kind; the block reader loads them
  // one by one and then records the row count here.
  void SetRows(std::size_t rows) noexcept { rows_ = rows; }

 private:
  std::vector<ColumnPtr> elements_;
};

// Nothing: one placeholder byte per row; every value is null.
class NothingColumn final : public Column {
 public:
  using Column::Column;
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t) const override { return Value::Null(); }
  bool IsNullAt(std::size_t) const override { return true; }
  rt::Status ExpandSparse(std::span<const std::size_t> positions, std::size_t total) override;
};

}  // namespace clickhouse_client::columns
