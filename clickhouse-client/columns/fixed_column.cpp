/*
 * Stores a fixed-width column as one vector of its element type and turns a row into a Value
 * according to the column's type code. LoadData appends rows read in bulk. For Enum8/Enum16 it
 * rejects any value that is not an item of the enum, using an index sorted by value that the
 * constructor builds and that ValueAt also uses to find names. ExpandSparse spreads the values
 * just loaded over their rows and zero-fills the rest. The free functions format UUIDs and times
 * of day, split DateTime64 ticks into seconds and nanoseconds, place dates in a zone and widen
 * BFloat16.
 */
#include "clickhouse-client/columns/fixed_column.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "clickhouse-client/columns/bulk_read.hpp"
#include "clickhouse-client/columns/floor_div.hpp"
#include "clickhouse-client/columns/time_zone.hpp"

namespace clickhouse_client::columns {

namespace {

// Holds 10^0 through 10^9, indexed by a precision clamped to 0..9; 10^9 over the unit scales a
// fraction to nanoseconds.
constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Little-endian 64-bit words of a value, sign-extended for narrow signed types.
template <class T>
std::array<std::uint64_t, 4> WordsOf(const T& v, std::size_t* n) {
  // Zero-initialised, so unused words, and the single word reported for non-integral element
  // types, read as zero.
  std::array<std::uint64_t, 4> w{};
  if constexpr (std::is_same_v<T, Wide128>) {
    w[0] = v.w[0];
    w[1] = v.w[1];
    *n = 2;
  } else if constexpr (std::is_same_v<T, Wide256>) {
    std::copy(std::begin(v.w), std::end(v.w), w.begin());
    *n = 4;
  } else if constexpr (std::is_integral_v<T>) {
    // Casting through int64_t sign-extends signed types and zero-extends narrower unsigned ones:
    // an int8_t of -1 gives 0xffffffffffffffff, a uint32_t of 4294967295 stays 4294967295.
    w[0] = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    *n = 1;
  } else {
    *n = 1;
  }
  return w;
}

}  // namespace

// Prints 8-4-4-4-12 lowercase hex. w[0] supplies the first three groups (its top 32 bits, then its
// two low 16-bit halves), and w[1] supplies its top 16 bits and then its low 48.
std::string UuidText(const Wide128& v) {
  // The 36 characters plus the terminator fit in 40.
  char buf[40];
  const std::uint64_t hi = v.w[0], lo = v.w[1];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xffff), static_cast<unsigned>(hi & 0xffff),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return buf;
}

// Floors ticks of 10^-precision seconds to whole seconds and keeps a nanosecond remainder in [0,
// 10^9). For example, ticks -1500 at precision 3 give seconds -2 and frac -500 + 1000 = 500, which
// is 500 * 10^6 ns, so -1.5 s.
TimePoint DateTime64Point(std::int64_t ticks, int precision, const TimeZone* zone) {
  const std::int64_t unit = kPow10[std::clamp(precision, 0, 9)];
  const std::int64_t seconds = FloorDiv(ticks, unit);
  std::int64_t frac = ticks % unit;  // seconds * unit would overflow at the ends of the range
  // C++ % keeps the dividend's sign, so a negative remainder moves up one unit to match the
  // floored seconds.
  if (frac < 0) frac += unit;
  return TimePoint{seconds, static_cast<std::uint32_t>(frac * (kPow10[9] / unit)), zone, false};
}

// Treats days * 86400 as a local second count in the zone (UTC when none is given) and converts it
// to UTC seconds.
TimePoint DatePoint(std::int64_t days, const TimeZone* zone) {
  const TimeZone* z = zone != nullptr ? zone : TimeZone::Utc();
  return TimePoint{z->LocalToUtc(days * 86400), 0, z, true};
}

// For example, ticks -3723500 at precision 3 give magnitude 3723500 and 3723 whole seconds,
// printed as "-01:02:03", then ".500" from 3723500 % 1000 padded to three digits.
std::string TimeOfDayText(std::int64_t ticks, int precision) {
  const int p = std::clamp(precision, 0, 9);
  const auto unit = static_cast<std::uint64_t>(kPow10[p]);
  const bool negative = ticks < 0;
  // The magnitude in unsigned arithmetic, so that the most negative tick count has one too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(ticks) : static_cast<std::uint64_t>(ticks);
  constexpr std::uint64_t kMaxSeconds = 999 * 3600 + 59 * 60 + 59;
  const std::uint64_t seconds = std::min(magnitude / unit, kMaxSeconds);
  // The longest output is "-999:59:59" with a nine-digit fraction, which is 20 characters.
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%s%02u:%02u:%02u", negative ? "-" : "", static_cast<unsigned>(seconds / 3600),
                        static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  if (p > 0) {
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%0*llu", p,
                       static_cast<unsigned long long>(magnitude % unit));
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

float BFloat16Value(std::uint16_t bits) { return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16); }

// Pairs each enum item's value with its position in enum_items and sorts by value so lookups can
// binary-search. The index stays empty when the type lists no items.
template <class T>
FixedColumn<T>::FixedColumn(TypePtr type, const TimeZone* zone)
    : Column(std::move(type)), zone_(zone != nullptr ? zone : TimeZone::Utc()) {
  const auto& items = type_->enum_items;
  for (std::uint32_t i = 0; i < items.size(); ++i) enum_index_.emplace_back(items[i].second, i);
  std::sort(enum_index_.begin(), enum_index_.end());
}

// Checks rows from `from` to the end and fails on the first value that is not an item. Only int8_t
// and int16_t columns typed Enum8 or Enum16 are checked; every other column passes.
template <class T>
rt::Status FixedColumn<T>::CheckEnumValues(std::size_t from) const {
  if constexpr (std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::int16_t>) {
    if (type_->code != TypeCode::kEnum8 && type_->code != TypeCode::kEnum16) return {};
    for (std::size_t i = from; i < data_.size(); ++i) {
      const auto v = static_cast<std::int16_t>(data_[i]);
      // Searching for {v, 0} finds the first entry whose value is at least v, since item positions
      // are never below 0.
      auto it = std::lower_bound(enum_index_.begin(), enum_index_.end(), std::pair<std::int16_t, std::uint32_t>{v, 0});
      if (it == enum_index_.end() || it->first != v) {
        return rt::Fail("value " + std::to_string(v) + " is not an element of " + type_->name);
      }
    }
  }
  (void)from;
  return {};
}

// Appends `rows` values after the existing ones and checks only the new ones, so earlier blocks
// are not rescanned.
template <class T>
rt::Status FixedColumn<T>::LoadData(DecodeContext& ctx, std::size_t rows) {
  const std::size_t from = data_.size();
  if (auto st = ReadFixedArray(ctx, data_, rows); !st) return st;
  if (auto st = CheckEnumValues(from); !st) {
    // An invalid enum value drops the whole batch read by this call, leaving the earlier rows as
    // they were.
    data_.resize(from);
    return st;
  }
  rows_ = data_.size();
  return {};
}

// The last positions.size() values are the non-default ones just loaded; each moves to base +
// positions[k] within `total` new rows. For example, with data_ [a, b, x, y], positions {1, 4} and
// total 5: base is 2 and the result is [a, b, 0, x, 0, 0, y].
template <class T>
rt::Status FixedColumn<T>::ExpandSparse(std::span<const std::size_t> positions, std::size_t total) {
  const std::size_t base = data_.size() - positions.size();
  std::vector<T> values(data_.begin() + static_cast<std::ptrdiff_t>(base), data_.end());
  // Shrinking first makes the next resize value-initialise every slot from base, including the
  // slots that held the loaded values.
  data_.resize(base);
  data_.resize(base + total);  // value-initialised: zero, the default of every fixed type
  for (std::size_t k = 0; k < positions.size(); ++k) data_[base + positions[k]] = values[k];
  rows_ = data_.size();
  return {};
}

template <class T>
Value FixedColumn<T>::ValueAt(std::size_t row) const {
  const T& v = data_[row];
  const TypeCode code = type_->code;
  if constexpr (std::is_same_v<T, float>) {
    return Value::Float32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return Value::Float64(v);
  } else if constexpr (std::is_same_v<T, IPv6Bytes>) {
    return Value::IPv6(IPv6Address{v});
  } else {
    // Decimal on any integral or wide element type prints the raw integer words with the type's
    // scale.
    if (code == TypeCode::kDecimal) {
      std::size_t n = 0;
      const auto words = WordsOf(v, &n);
      return Value::Text(Value::Kind::kDecimal,
                         DecimalText(std::span(words.data(), n), static_cast<unsigned>(type_->scale)));
    }
    if constexpr (std::is_same_v<T, Wide128> || std::is_same_v<T, Wide256>) {
      if (code == TypeCode::kUUID) {
        if constexpr (std::is_same_v<T, Wide128>) return Value::Text(Value::Kind::kUUID, UuidText(v));
      }
      std::size_t n = 0;
      const auto words = WordsOf(v, &n);
      // Only Int128 and Int256 print as signed; any other code on a wide column prints unsigned.
      const bool is_signed = code == TypeCode::kInt128 || code == TypeCode::kInt256;
      return Value::Text(Value::Kind::kBigInt, IntegerText(std::span(words.data(), n), is_signed));
    } else {
      switch (code) {
        case TypeCode::kBool:
          return Value::Bool(v != 0);
        case TypeCode::kDate:
        case TypeCode::kDate32:
          return Value::Time(DatePoint(static_cast<std::int64_t>(v), zone_));
        case TypeCode::kDateTime:
          return Value::Time(TimePoint{static_cast<std::int64_t>(v), 0, zone_, false});
        case TypeCode::kDateTime64:
          return Value::Time(DateTime64Point(static_cast<std::int64_t>(v), type_->precision, zone_));
        case TypeCode::kIPv4:
          return Value::IPv4(IPv4Address{static_cast<std::uint32_t>(v)});
        case TypeCode::kTime:
          return Value::Text(Value::Kind::kTimeOfDay, TimeOfDayText(static_cast<std::int64_t>(v), 0));
        case TypeCode::kTime64:
          return Value::Text(Value::Kind::kTimeOfDay, TimeOfDayText(static_cast<std::int64_t>(v), type_->precision));
        case TypeCode::kBFloat16:
          return Value::Float32(BFloat16Value(static_cast<std::uint16_t>(v)));
        case TypeCode::kEnum8:
        case TypeCode::kEnum16: {
          // Enum8 and Enum16 are both looked up as int16_t, the key type of enum_index_.
          const auto key = static_cast<std::int16_t>(v);
          auto it =
              std::lower_bound(enum_index_.begin(), enum_index_.end(), std::pair<std::int16_t, std::uint32_t>{key, 0});
          if (it != enum_index_.end() && it->first == key) {
            return Value::Text(Value::Kind::kEnum, type_->enum_items[it->second].first);
          }
          // Only a sparse default (stored 0) can miss: loaded values were checked.
          return Value::Text(Value::Kind::kEnum, std::to_string(key));
        }
        default:
          break;
      }
      // Codes without a case above return the number with the element type's signedness.
      if constexpr (std::is_signed_v<T>) {
        return Value::Int(static_cast<std::int64_t>(v));
      } else {
        return Value::UInt(static_cast<std::uint64_t>(v));
      }
    }
  }
}

// These explicit instantiations match the header's extern declarations, and the member definitions
// above are compiled only for these element types.
template class FixedColumn<std::int8_t>;
template class FixedColumn<std::int16_t>;
template class FixedColumn<std::int32_t>;
template class FixedColumn<std::int64_t>;
template class FixedColumn<std::uint8_t>;
template class FixedColumn<std::uint16_t>;
template class FixedColumn<std::uint32_t>;
template class FixedColumn<std::uint64_t>;
template class FixedColumn<float>;
template class FixedColumn<double>;
template class FixedColumn<Wide128>;
template class FixedColumn<Wide256>;
template class FixedColumn<IPv6Bytes>;

}  // namespace clickhouse_client::columns
