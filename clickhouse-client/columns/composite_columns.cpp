/*
 * Decoding and value access for the composite columns. Each LoadData reads its own framing first,
 * either the null flags or the array end offsets, then asks the nested or element columns for the
 * matching number of rows. If a step fails, it trims its own vectors back to their earlier size.
 * Nullable and Tuple pass sparse expansion down to their children first and then recompute their
 * own row count, while NothingColumn only skips and charges its placeholder bytes.
 */
#include "clickhouse-client/columns/composite_columns.hpp"

#include "clickhouse-client/columns/bulk_read.hpp"

namespace clickhouse_client::columns {

rt::Status NullableColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  const std::size_t before = nulls_.size();
  if (auto st = ReadFixedArray(ctx, nulls_, rows); !st) return st;
  if (auto st = nested_->LoadData(ctx, rows); !st) {
    // Only the flags are rolled back here; rows_ is not touched, so it still matches the rows
    // loaded before this call.
    nulls_.resize(before);
    return st;
  }
  rows_ = nulls_.size();
  return {};
}

Value NullableColumn::ValueAt(std::size_t row) const {
  if (nulls_[row] != 0) return Value::Null();
  return nested_->ValueAt(row).MarkReference();
}

rt::Status NullableColumn::ExpandSparse(std::span<const std::size_t> positions, std::size_t total) {
  // The default of a Nullable is NULL.
  if (auto st = nested_->ExpandSparse(positions, total); !st) return st;
  // Example: 3 rows were loaded before, then 2 non-default rows for positions {1, 4} of total 5.
  // base is 3 and flags keeps the 2 read flags. nulls_ grows to 8 entries, all set to 1, then
  // indexes 4 and 7 get the read flags back.
  const std::size_t base = nulls_.size() - positions.size();
  std::vector<std::uint8_t> flags(nulls_.begin() + static_cast<std::ptrdiff_t>(base), nulls_.end());
  nulls_.resize(base);
  nulls_.resize(base + total, 1);
  for (std::size_t k = 0; k < positions.size(); ++k) nulls_[base + positions[k]] = flags[k];
  rows_ = nulls_.size();
  return {};
}

rt::Status ArrayColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  const std::size_t before = ends_.size();
  if (auto st = ReadFixedArray(ctx, ends_, rows); !st) return st;
  // Offsets on the wire count from the start of this batch and never go down.
  const std::uint64_t base = nested_->Size();
  std::uint64_t prev = 0;
  for (std::size_t i = before; i < ends_.size(); ++i) {
    if (ends_[i] < prev) {
      ends_.resize(before);
      return rt::Fail("array offsets of " + type_->name + " decrease at row " + std::to_string(i));
    }
    prev = ends_[i];
    ends_[i] += base;
  }
  // prev is the last offset of the batch, which is its item count; a batch of zero rows leaves it
  // at 0.
  if (prev > ctx.limits.max_rows) {
    ends_.resize(before);
    return rt::Fail("array of " + type_->name + " holds " + std::to_string(prev) +
                    " elements, more than the limit of " + std::to_string(ctx.limits.max_rows));
  }
  // The nested column must get exactly the number of items the offsets cover, otherwise Range
  // would point past its data.
  if (auto st = nested_->LoadData(ctx, static_cast<std::size_t>(prev)); !st) {
    ends_.resize(before);
    return st;
  }
  rows_ = ends_.size();
  return {};
}

Value ArrayColumn::ValueAt(std::size_t row) const {
  const auto [first, last] = Range(row);
  // For maps, tuple element 0 is the key and element 1 is the value, both read at the same index.
  if (is_map_) {
    const auto& tuple = static_cast<const TupleColumn&>(*nested_);
    Value::Map entries;
    entries.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
      entries.emplace_back(tuple.Element(0).ValueAt(i), tuple.Element(1).ValueAt(i));
    }
    return Value::MapOf(std::move(entries));
  }
  Value::List items;
  items.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) items.push_back(nested_->ValueAt(i));
  return Value::Array(std::move(items));
}

rt::Status TupleColumn::LoadPrefix(DecodeContext& ctx) {
  for (auto& e : elements_) {
    if (auto st = e->LoadPrefix(ctx); !st) return st;
  }
  return {};
}

rt::Status TupleColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  // A tuple without elements has rows that cost nothing on the wire, yet each becomes a value
  // when read: charge them as such, so an empty tuple cannot be asked for an unbounded count.
  if (auto st = ctx.budget.Charge(rows, elements_.empty() ? sizeof(Value) : 1); !st) return st;
  for (auto& e : elements_) {
    if (auto st = e->LoadData(ctx, rows); !st) return st;
  }
  // The tuple keeps its own row count, because with no elements there is no child to take it from.
  rows_ += rows;
  return {};
}

Value TupleColumn::ValueAt(std::size_t row) const {
  Value::List items;
  items.reserve(elements_.size());
  for (const auto& e : elements_) items.push_back(e->ValueAt(row));
  return Value::Tuple(std::move(items));
}

rt::Status TupleColumn::ExpandSparse(std::span<const std::size_t> positions, std::size_t total) {
  for (auto& e : elements_) {
    if (auto st = e->ExpandSparse(positions, total); !st) return st;
  }
  // Expansion replaced positions.size() just-appended rows with total rows. For example, 10 rows
  // with 2 just appended and a total of 6 gives 14.
  rows_ = rows_ - positions.size() + total;
  return {};
}

rt::Status NothingColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  // One byte per row is charged and skipped, since the values themselves carry nothing.
  if (auto st = ctx.budget.Charge(rows, 1); !st) return st;
  if (auto st = ctx.reader.Skip(rows); !st) return st;
  rows_ += rows;
  return {};
}

rt::Status NothingColumn::ExpandSparse(std::span<const std::size_t> positions, std::size_t total) {
  rows_ = rows_ - positions.size() + total;
  return {};
}

}  // namespace clickhouse_client::columns
