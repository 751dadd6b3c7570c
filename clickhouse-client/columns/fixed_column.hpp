#pragma once
// Fixed-width columns: numbers, Bool, Decimal, dates and times, UUID, IP addresses and enums.
// Values stay in one raw little-endian array exactly as they came off the wire; typed readers
// use Data() directly and never allocate per value.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "clickhouse-client/columns/column.hpp"
#include "clickhouse-client/columns/wide_int.hpp"

namespace clickhouse_client::columns {

using IPv6Bytes = std::array<std::uint8_t, 16>;

template <class T>
class FixedColumn final : public Column {
 public:
  // `zone` is the zone of Date/DateTime/DateTime64 values (resolved by CreateColumn).
  FixedColumn(TypePtr type, const TimeZone* zone);

  rt::Status LoadData(DecodeContext& ctx, std::size_t rows) override;
  Value ValueAt(std::size_t row) const override;
  rt::Status ExpandSparse(std::span<const std::size_t> positions, std::size_t total) override;

  std::span<const T> Data() const noexcept { return data_; }
  const T& At(std::size_t row) const { return data_[row]; }
  const TimeZone* zone() const noexcept { return zone_; }

 private:
  rt::Status CheckEnumValues(std::size_t from) const;
  std::vector<T> data_;
  const TimeZone* zone_;
  // Enum values → index into type().enum_items, sorted by value.
  std::vector<std::pair<std::int16_t, std::uint32_t>> enum_index_;
};

// The element types that fixed-width columns are instantiated with.
extern template class FixedColumn<std::int8_t>;
extern template class FixedColumn<std::int16_t>;
extern template class FixedColumn<std::int32_t>;
extern template class FixedColumn<std::int64_t>;
extern template class FixedColumn<std::uint8_t>;
extern template class FixedColumn<std::uint16_t>;
extern template class FixedColumn<std::uint32_t>;
extern template class FixedColumn<std::uint64_t>;
extern template class FixedColumn<float>;
extern template class FixedColumn<double>;
extern template class FixedColumn<Wide128>;
extern template class FixedColumn<Wide256>;
extern template class FixedColumn<IPv6Bytes>;

// Text forms shared with callers that read typed columns.
std::string UuidText(const Wide128& v);
TimePoint DateTime64Point(std::int64_t ticks, int precision, const TimeZone* zone);
TimePoint DatePoint(std::int64_t days, const TimeZone* zone);
// Time and Time64 ticks of 10^-precision seconds as the server prints them
// (src/DataTypes/Serializations/SerializationTime*.cpp): a minus sign for a negative span,
// hours in at least two digits, minutes and seconds, and for a precision above 0 all of the
// fraction's digits ("-01:02:03.500"); spans beyond 999:59:59 print as that.
std::string TimeOfDayText(std::int64_t ticks, int precision);
// A BFloat16 is the upper half of a Float32 (base/base/BFloat16.h), so it widens exactly.
float BFloat16Value(std::uint16_t bits);

}  // namespace clickhouse_client::columns
