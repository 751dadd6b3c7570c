#pragma once
// A decoded column of a Native block. Each column type reads its whole column at once
// (columnar) and keeps the data in its natural in-memory layout; callers read cells either as
// dynamic values (ValueAt) or through the typed accessors of the concrete classes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "clickhouse-client/columns/type_name.hpp"
#include "clickhouse-client/columns/value.hpp"
#include "clickhouse-client/wire/reader.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::columns {

class TimeZone;

// Bounds for what one block may make us allocate, whatever lengths the stream claims.
struct DecodeLimits {
  std::size_t max_block_bytes = std::size_t{1} << 30;  // decoded data of one block
  std::size_t max_rows = std::size_t{1} << 28;         // rows of one block
  std::size_t max_columns = 1 << 16;
  std::size_t max_string_bytes = std::size_t{1} << 30;  // one String value
  std::size_t max_name_bytes = 1 << 16;                 // column names and type names
  TypeParseLimits type_limits;
};

// Memory accounting for one block: every column charges what it is about to hold before it
// allocates, so a hostile count fails here rather than in the allocator.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t max_bytes) : left_(max_bytes), max_(max_bytes) {}
  // Charges count × width bytes (at least one byte per value, so zero-width values still
  // count against runaway row numbers).
  rt::Status Charge(std::uint64_t count, std::uint64_t width);

 private:
  std::uint64_t left_;
  std::uint64_t max_;
};

struct DecodeContext {
  wire::Reader& reader;
  DecodeBudget& budget;
  const DecodeLimits& limits;
};

class Column {
 public:
  explicit Column(TypePtr type) : type_(std::move(type)) {}
  virtual ~Column() = default;
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  const Type& type() const noexcept { return *type_; }
  const TypePtr& type_ptr() const noexcept { return type_; }
  std::size_t Size() const noexcept { return rows_; }

  // The per-column state that precedes the data of all rows (LowCardinality's key version,
  // Variant's mode); composites pass it down to their elements.
  virtual rt::Status LoadPrefix(DecodeContext&) { return {}; }
  // Reads `rows` more values and appends them.
  virtual rt::Status LoadData(DecodeContext& ctx, std::size_t rows) = 0;

  virtual Value ValueAt(std::size_t row) const = 0;
  virtual bool IsNullAt(std::size_t) const { return false; }

  // Sparse serialization: the last `positions.size()` rows were just appended as the
  // non-default values of `total` rows; spreads them to their positions (ascending, < total)
  // and fills every other row with the type's default.
  virtual rt::Status ExpandSparse(std::span<const std::size_t> positions, std::size_t total);

 protected:
  TypePtr type_;
  std::size_t rows_ = 0;
};

using ColumnPtr = std::unique_ptr<Column>;

// Builds the empty column object for a type. DateTime columns without a zone of their own, and
// Date columns, use `server_zone` (UTC when null).
rt::Result<ColumnPtr> CreateColumn(const TypePtr& type, const TimeZone* server_zone);

}  // namespace clickhouse_client::columns
