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
  std::string_view At(std::size_t row) const { return std::string_view(chars_).substr(row * width(), width()); }

 private:
  std::string chars_;
};

// JSON written as text: the server sends each block's JSON column as a UInt64 serialization
// version, 1 for text, and then one String per row (src/DataTypes/Serializations/
// SerializationObject.cpp, with output_format_native_write_json_as_string=1; PR #70312). The
// other versions carry the object's paths in layouts that differ between releases: those are
// not read.
class JsonTextColumn final : public Column {
 public:
  static constexpr std::uint64_t kTextVersion = 1;

  explicit JsonTextColumn(TypePtr type) : Column(type), text_(std::move(type)) {}
  rt::Status LoadPrefix(DecodeContext& ctx) override;
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  // The object's JSON text, as a String value.
  Value ValueAt(std::size_t row) const override { return text_.ValueAt(row); }
  rt::Status ExpandSparse(std::span<const std::size_t> positions, std::size_t total) override;

  std::string_view At(std::size_t row) const { return text_.At(row); }

 private:
  StringColumn text_;
};

}  // namespace clickhouse_client::columns
