#pragma once
// String and FixedString columns: all values of a column in one byte buffer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse-client/columns/column.hpp"

namespace clickhouse_client::columns {

class StringColumn final : public Column {
 public:
  using Column::Column;
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t row) const override;
  rt::Status ExpandSparse(std::span<const std::size_t> positions, std::size_t total) override;

  std::string_view At(std::size_t row) const {
    const std::uint64_t begin = row == 0 ? 0 : ends_[row - 1];
    return std::string_view(chars_).substr(begin, ends_[row] - begin);
  }

 private:
  // Takes up to `rows` strings that lie wholly in the reader's buffer; returns how many.
  rt::Result<std::size_t> LoadBuffered(DecodeContext& ctx, std::size_t rows);

  std::string chars_;
  std::vector<std::uint64_t> ends_;  // end offset of each value in chars_
};

// Exactly N bytes per value, NUL padding included.
class FixedStringColumn final : public Column {
 public:
  using Column::Column;
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t row) const override;
  rt::Status ExpandSparse(std::span<const std::size_t> positions, std::size_t total) override;

  std::size_t width() const noexcept { return type_->fixed_size; }
  std::string_view At(std::size_t row) const {
    return std::string_view(chars_).substr(row * width(), width());
  }

 private:
  std::string chars_;
};

}  // namespace clickhouse_client::columns
