#include "clickhouse-client/columns/string_columns.hpp"

#include <algorithm>
#include <cstring>

#include "clickhouse-client/columns/bulk_read.hpp"
#include "clickhouse-client/columns/unreadable_column.hpp"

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
    // Most strings lie wholly in what the reader has buffered: those are taken in bulk.
    auto taken = LoadBuffered(ctx, rows - i);
    if (!taken) return undo(taken.error());
    i += *taken;
    if (i == rows) break;
    // One string the bulk step left: it crosses the buffer's end, or its length is long or
    // out of bounds; read on its own, filling the buffer as needed.
    auto len = ctx.reader.ReadVarUInt();
    if (!len) return undo(len.error());
    if (*len > ctx.limits.max_string_bytes) {
      return undo(rt::Error::New("string of " + std::to_string(*len) + " bytes exceeds the limit of " +
                                 std::to_string(ctx.limits.max_string_bytes)));
    }
    if (*len != 0) {
      if (auto st = ctx.budget.Charge(*len, 1); !st) return undo(st.error());
      if (auto st = ctx.reader.AppendBytes(chars_, static_cast<std::size_t>(*len)); !st) return undo(st.error());
    }
    ends_.push_back(chars_.size());
  }
  rows_ = ends_.size();
  return {};
}

rt::Result<std::size_t> StringColumn::LoadBuffered(DecodeContext& ctx, std::size_t rows) {
  const std::span<const std::byte> buffered = ctx.reader.Buffered();
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(buffered.data());
  const auto* const end = begin + buffered.size();
  // Pass one: the lengths (one-byte ones only, below 128) of the strings that are wholly here.
  // (The caller's undo drops what this adds when it fails.)
  const auto* p = begin;
  std::uint64_t bytes = 0;
  std::size_t taken = 0;
  const std::uint64_t chars_before = chars_.size();
  const std::uint64_t longest = std::min<std::uint64_t>(0x7f, ctx.limits.max_string_bytes);
  while (taken < rows && p<end&& * p <= longest&& static_cast<std::size_t>(end - p)> * p) {
    bytes += *p;
    ends_.push_back(chars_before + bytes);
    p += 1 + *p;
    ++taken;
  }
  if (taken == 0) return 0;
  if (auto st = ctx.budget.Charge(bytes, 1); !st) return rt::Fail(st.error());
  // Pass two: the bytes, copied sixteen at a time where the buffer has them to spare.
  chars_.resize_and_overwrite(chars_before + bytes + 16, [&](char* out, std::size_t) {
    char* q = out + chars_before;
    for (const auto* s = begin; s < p;) {
      const std::size_t n = *s++;
      if (n <= 16 && end - s >= 16) {
        std::memcpy(q, s, 16);
      } else {
        std::memcpy(q, s, n);
      }
      q += n;
      s += n;
    }
    return chars_before + bytes;
  });
  ctx.reader.Consume(static_cast<std::size_t>(p - begin));
  return taken;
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

Value FixedStringColumn::ValueAt(std::size_t row) const { return Value::String(std::string(At(row))); }

rt::Status FixedStringColumn::ExpandSparse(std::span<const std::size_t> positions, std::size_t total) {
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

rt::Status JsonTextColumn::LoadPrefix(DecodeContext& ctx) {
  auto version = ctx.reader.ReadFixed<std::uint64_t>();
  if (!version) return rt::Fail(version.error());
  if (*version != kTextVersion) {
    return rt::Fail(UnreadableValuesError(
        "the server sent JSON in serialization version " + std::to_string(*version) +
        ", not as text; servers from 24.10 send text when asked with output_format_native_write_json_as_string=1"));
  }
  return {};
}

rt::Status JsonTextColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  if (auto st = text_.LoadData(ctx, rows); !st) return st;
  rows_ = text_.Size();
  return {};
}

rt::Status JsonTextColumn::ExpandSparse(std::span<const std::size_t> positions, std::size_t total) {
  if (auto st = text_.ExpandSparse(positions, total); !st) return st;
  rows_ = text_.Size();
  return {};
}

}  // namespace clickhouse_client::columns
