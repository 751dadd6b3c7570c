/*
 * Decodes LowCardinality columns into a growing dictionary column plus one uint32_t index per row.
 * LoadPrefix must run first and accepts only key serialization version 1. LoadData then reads
 * groups until it has the requested rows; each group appends its own dictionary to dictionary_ and
 * shifts its keys by the dictionary's earlier size, so indexes_ point into the whole dictionary.
 * For the Nullable form, a row is null when its key is slot 0 of its group's dictionary.
 */
#include "clickhouse-client/columns/low_cardinality_column.hpp"

#include <limits>

#include "clickhouse-client/columns/bulk_read.hpp"

namespace clickhouse_client::columns {

namespace {
constexpr std::uint64_t kKeyVersionSharedWithAdditionalKeys = 1;
// In a group's flags, the low byte is the key width code (0 to 3 select 1, 2, 4 or 8 bytes),
// followed by three single-bit flags.
constexpr std::uint64_t kIndexWidthMask = 0xff;
constexpr std::uint64_t kGlobalDictionary = 1ULL << 8;
constexpr std::uint64_t kAdditionalKeys = 1ULL << 9;
constexpr std::uint64_t kNeedsUpdate = 1ULL << 10;

// Reads `count` keys of width K, checks each against this group's dictionary size and appends it
// shifted by `base`. For example, with base 5 and dict_size 3, key 2 becomes index 7 and key 3
// fails.
template <class K>
rt::Status ReadKeys(DecodeContext& ctx, std::size_t count, std::uint64_t dict_size, std::uint32_t base,
                    std::vector<std::uint32_t>& out) {
  std::vector<K> keys;
  if (auto st = ReadFixedArray(ctx, keys, count); !st) return st;
  for (K k : keys) {
    if (static_cast<std::uint64_t>(k) >= dict_size) {
      return rt::Fail("LowCardinality index " + std::to_string(static_cast<std::uint64_t>(k)) +
                      " is outside its dictionary of " + std::to_string(dict_size));
    }
    // Cannot overflow, because LoadGroup checked base + dict_size against the uint32_t maximum.
    out.push_back(base + static_cast<std::uint32_t>(k));
  }
  return {};
}
}  // namespace

rt::Status LowCardinalityColumn::LoadPrefix(DecodeContext& ctx) {
  auto version = ctx.reader.ReadFixed<std::uint64_t>();
  if (!version) return rt::Fail(version.error());
  if (*version != kKeyVersionSharedWithAdditionalKeys) {
    return rt::Fail("unsupported LowCardinality key serialization version " + std::to_string(*version));
  }
  has_prefix_ = true;
  return {};
}

rt::Status LowCardinalityColumn::LoadGroup(DecodeContext& ctx, std::size_t& left) {
  auto flags = ctx.reader.ReadFixed<std::uint64_t>();
  if (!flags) return rt::Fail(flags.error());
  const std::uint64_t width_code = *flags & kIndexWidthMask;
  if (width_code > 3 || (*flags & ~(kIndexWidthMask | kGlobalDictionary | kAdditionalKeys | kNeedsUpdate)) != 0) {
    return rt::Fail("malformed LowCardinality flags " + std::to_string(*flags));
  }
  // Native blocks carry their own dictionary; a shared one would be a misread waiting to happen.
  if ((*flags & kGlobalDictionary) != 0 || (*flags & kAdditionalKeys) == 0) {
    return rt::Fail("LowCardinality data without its own dictionary is not supported");
  }
  auto dict_size = ctx.reader.ReadFixed<std::uint64_t>();
  if (!dict_size) return rt::Fail(dict_size.error());
  const std::uint64_t base = dictionary_->Size();
  // max_rows bounds the dictionary read, and the uint32_t bound keeps every shifted index
  // representable in indexes_.
  if (*dict_size > ctx.limits.max_rows || base + *dict_size > std::numeric_limits<std::uint32_t>::max()) {
    return rt::Fail("LowCardinality dictionary of " + std::to_string(*dict_size) + " values exceeds the limit");
  }
  if (auto st = dictionary_->LoadData(ctx, static_cast<std::size_t>(*dict_size)); !st) return st;
  auto count = ctx.reader.ReadFixed<std::uint64_t>();
  if (!count) return rt::Fail(count.error());
  // A zero count would leave `left` unchanged, so LoadData's loop would never end. A count above
  // `left` would yield more rows than requested.
  if (*count == 0 || *count > left) {
    return rt::Fail("LowCardinality holds " + std::to_string(*count) + " keys where " + std::to_string(left) +
                    " rows remain");
  }
  const auto n = static_cast<std::size_t>(*count);
  const std::size_t from = indexes_.size();
  const auto b = static_cast<std::uint32_t>(base);
  rt::Status st;
  switch (width_code) {
    case 0:
      st = ReadKeys<std::uint8_t>(ctx, n, *dict_size, b, indexes_);
      break;
    case 1:
      st = ReadKeys<std::uint16_t>(ctx, n, *dict_size, b, indexes_);
      break;
    case 2:
      st = ReadKeys<std::uint32_t>(ctx, n, *dict_size, b, indexes_);
      break;
    default:
      st = ReadKeys<std::uint64_t>(ctx, n, *dict_size, b, indexes_);
      break;
  }
  if (!st) return st;
  if (nullable_) {
    // Slot 0 of this group's dictionary sits at b in the whole dictionary and stands for NULL;
    // each new key gets one null flag.
    for (std::size_t i = from; i < indexes_.size(); ++i) nulls_.push_back(indexes_[i] == b ? 1 : 0);
  }
  left -= n;
  return {};
}

rt::Status LowCardinalityColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  // An empty read succeeds even before LoadPrefix has run.
  if (rows == 0) return {};
  if (!has_prefix_) return rt::Fail("LowCardinality data without its key version");
  // Charges 4 bytes per row for the index, plus 1 for the null flag in the Nullable form, before
  // any group is read.
  if (auto st = ctx.budget.Charge(rows, sizeof(std::uint32_t) + (nullable_ ? 1 : 0)); !st) return st;
  std::size_t left = rows;
  while (left > 0) {
    if (auto st = LoadGroup(ctx, left); !st) return st;
  }
  rows_ = indexes_.size();
  return {};
}

Value LowCardinalityColumn::ValueAt(std::size_t row) const {
  if (nullable_) {
    if (nulls_[row] != 0) return Value::Null();
    return dictionary_->ValueAt(indexes_[row]).MarkReference();
  }
  return dictionary_->ValueAt(indexes_[row]);
}

}  // namespace clickhouse_client::columns
