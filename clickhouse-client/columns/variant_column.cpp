/*
 * Decodes a Variant column: the prefix checks the discriminators mode and loads each alternative's
 * prefix; LoadData reads one discriminator byte per row, gives each non-NULL row its index inside
 * its alternative, then loads every alternative with exactly the rows it received. ValueAt follows
 * that index into the alternative's column.
 */
#include "clickhouse-client/columns/variant_column.hpp"

#include <limits>

#include "clickhouse-client/columns/bulk_read.hpp"

namespace clickhouse_client::columns {

namespace {
constexpr std::uint64_t kBasicDiscriminatorsMode = 0;
}

rt::Status VariantColumn::LoadPrefix(DecodeContext& ctx) {
  auto mode = ctx.reader.ReadFixed<std::uint64_t>();
  if (!mode) return rt::Fail(mode.error());
  if (*mode != kBasicDiscriminatorsMode) {
    return rt::Fail("unsupported Variant discriminators mode " + std::to_string(*mode));
  }
  for (auto& a : alternatives_) {
    if (auto st = a->LoadPrefix(ctx); !st) return st;
  }
  return {};
}

rt::Status VariantColumn::LoadData(DecodeContext& ctx, std::size_t rows) {
  // Rows are appended, so from marks where this call's rows begin in discriminators_ and
  // positions_.
  const std::size_t from = discriminators_.size();
  if (auto st = ReadFixedArray(ctx, discriminators_, rows); !st) return st;
  // Charged at 4 bytes per row, the size of each positions_ entry.
  if (auto st = ctx.budget.Charge(rows, sizeof(std::uint32_t)); !st) return st;
  std::vector<std::size_t> counts(alternatives_.size(), 0);
  for (std::size_t i = from; i < discriminators_.size(); ++i) {
    const std::uint8_t d = discriminators_[i];
    if (d == kNullDiscriminator) {
      // NULL rows still take a position entry so positions_ stays indexed by row.
      positions_.push_back(0);
      continue;
    }
    if (d >= alternatives_.size()) {
      return rt::Fail("Variant discriminator " + std::to_string(d) + " out of range for " + type_->name);
    }
    // Position is the rows the alternative already held plus those given to it so far:
    // discriminators 1, 0, 1 on empty alternatives give positions 0, 0, 1.
    const std::size_t pos = alternatives_[d]->Size() + counts[d]++;
    if (pos > std::numeric_limits<std::uint32_t>::max()) return rt::Fail("Variant too large");
    positions_.push_back(static_cast<std::uint32_t>(pos));
  }
  for (std::size_t k = 0; k < alternatives_.size(); ++k) {
    // Alternatives are read in index order, each with its count from this block's discriminators.
    if (auto st = alternatives_[k]->LoadData(ctx, counts[k]); !st) return st;
  }
  rows_ = discriminators_.size();
  return {};
}

Value VariantColumn::ValueAt(std::size_t row) const {
  const std::uint8_t d = discriminators_[row];
  if (d == kNullDiscriminator) return Value::Null();
  return alternatives_[d]->ValueAt(positions_[row]);
}

}  // namespace clickhouse_client::columns
