#include "clickhouse-client/columns/string_columns.hpp"

#include <algorithm>

#include "clickhouse-client/columns/bulk_read.hpp"

namespace clickhouse_client::columns {

rt::Status StringColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  if (auto st = ctx.budget.Charge(rows, sizeof(std::uint64_t)); !st) return st;
  const std::size_t chars_before = chars_.size();
  const std::size_t rows_before = ends_.size();
  auto undo = [&](rt::Error e) {
    chars_.resize(chars_before);
    ends_.resize(rows_before);
    return rt::Fail(std::move(e));
  };
  for (std::size_t i = 0; i < rows; ++i) {
    auto len = ctx.reader.ReadVarUInt();
    if (!len) return undo(len.error());
    if (*len > ctx.limits.max_string_bytes) {
      return undo(rt::Error::New("string of " + std::to_string(*len) +
                                 " bytes exceeds the limit of " +
                                 std::to_string(ctx.limits.max_string_bytes)));
    }
    if (*len != 0) {
      if (auto st = ctx.budget.Charge(*len, 1); !st) return undo(st.error());
      if (auto st = ctx.reader.AppendBytes(chars_, static_cast<std::size_t>(*len)); !st)
        return undo(st.error());
    }
    ends_.push_back(chars_.size());
  }
  rows_ = ends_.size();
  return {};
}

Value StringColumn::ValueAt(std::size_t row) const { return Value::String(std::string(At(row))); }

rt::Status StringColumn::ExpandSparse(std::span<const std::size_t> positions, std::size_t total) {
  const std::size_t base = ends_.size() - positions.size();
  std::vector<std::uint64_t> ends(ends_.begin() + static_cast<std::ptrdiff_t>(base), ends_.end());
  ends_.resize(base);
  const std::uint64_t start = base == 0 ? 0 : ends_.back();
  std::uint64_t prev_end = start;  // values keep their bytes in order; defaults are empty
  std::size_t next = 0;
  for (std::size_t r = 0; r < total; ++r) {
    if (next < positions.size() && positions[next] == r) {
      prev_end = ends[next++];
    }
    ends_.push_back(prev_end);
  }
  rows_ = ends_.size();
  return {};
}

rt::Status FixedStringColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  const std::size_t before = chars_.size();
  const std::size_t n = width();
  if (auto st = ctx.budget.Charge(rows, n); !st) return st;
  // Read in steps so a long claim on a short stream allocates only what arrives.
  std::size_t left = rows;
  const std::size_t step_rows = std::max<std::size_t>(1, (std::size_t{1} << 20) / n);
  while (left > 0) {
    const std::size_t k = std::min(left, step_rows);
    if (auto st = ctx.reader.AppendBytes(chars_, k * n); !st) {
      chars_.resize(before);
      return st;
    }
    left -= k;
  }
  rows_ = chars_.size() / n;
  return {};
}

Value FixedStringColumn::ValueAt(std::size_t row) const {
  return Value::String(std::string(At(row)));
}

rt::Status FixedStringColumn::ExpandSparse(std::span<const std::size_t> positions,
                                           std::size_t total) {
  const std::size_t n = width();
  const std::size_t base = rows_ - positions.size();
  std::string values = chars_.substr(base * n);
  chars_.resize(base * n);
  chars_.resize((base + total) * n, '\0');
  for (std::size_t k = 0; k < positions.size(); ++k) {
    std::copy_n(values.data() + k * n, n, chars_.data() + (base + positions[k]) * n);
  }
  rows_ = base + total;
  return {};
}

}  // namespace clickhouse_client::columns
