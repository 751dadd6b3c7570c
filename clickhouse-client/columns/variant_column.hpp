#pragma once
// Variant(T1, ..., Tn): one discriminator per row (255 = NULL) and each alternative's values
// stored densely in its own column.
#include <cstdint>
#include <span>
#include <vector>

#include "clickhouse-client/columns/column.hpp"

namespace clickhouse_client::columns {

class VariantColumn final : public Column {
 public:
  static constexpr std::uint8_t kNullDiscriminator = 255;

  VariantColumn(TypePtr type, std::vector<ColumnPtr> alternatives)
      : Column(std::move(type)), alternatives_(std::move(alternatives)) {}

  rt::Status LoadPrefix(DecodeContext& ctx) override;
  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t row) const override;
  bool IsNullAt(std::size_t row) const override { return discriminators_[row] == kNullDiscriminator; }

  std::span<const std::uint8_t> Discriminators() const noexcept { return discriminators_; }
  // Position of the row's value inside Alternative(Discriminators()[row]).
  std::span<const std::uint32_t> Positions() const noexcept { return positions_; }
  const Column& Alternative(std::size_t i) const noexcept { return *alternatives_[i]; }

 private:
  std::vector<ColumnPtr> alternatives_;
  std::vector<std::uint8_t> discriminators_;
  std::vector<std::uint32_t> positions_;
};

}  // namespace clickhouse_client::columns
