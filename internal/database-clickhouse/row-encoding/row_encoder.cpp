/*
 * Implements RowEncoder. The constructor groups the result columns into JSON keys sorted by name.
 * Bind attaches each block's columns to typed readers and per-reader write functions, and
 * PlanBlock then decides whether one step list can serve every row of the block. AppendRow first
 * plans a row: LeftOut picks each key's column into winners_ and fills scratch_ with converted
 * generic values, and ValueRoom sizes them. It then writes into room reserved once. AppendRows
 * either repeats that per row or, with a fixed plan, sizes a whole run of rows in one go.
 */
#include "internal/database-clickhouse/row-encoding/row_encoder.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "clickhouse-client/columns/composite_columns.hpp"
#include "clickhouse-client/columns/fixed_column.hpp"
#include "clickhouse-client/columns/low_cardinality_column.hpp"
#include "clickhouse-client/columns/string_columns.hpp"
#include "clickhouse-client/columns/time_zone.hpp"
#include "internal/database-clickhouse/plugin-service/base_type.hpp"
#include "internal/database-clickhouse/plugin-service/exclude_value.hpp"
#include "tools/json/writer.hpp"

namespace database_clickhouse::row_encoding {
namespace {

namespace col = clickhouse_client::columns;
using col::TypeCode;

// Unchecked downcast: the caller must already know from the column's type code that it stores
// values of type T.
template <class T>
T FixedAt(const col::Column* c, std::size_t row) {
  return static_cast<const col::FixedColumn<T>*>(c)->At(row);
}

// The double nearest to v / 10^scale, as reading the decimal's text would give.
double DecimalToDouble(std::int64_t v, int scale) {
  // Both operands exact doubles: IEEE division rounds the exact quotient once, which is the
  // nearest double to the decimal, so no text is needed for the usual magnitudes.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Integers up to 2^53 and powers of ten up to 1e22 are exactly representable as doubles, so one
  // division gives a correctly rounded result. For example, v = -1250 and scale = 2 give -1250.0 /
  // 100 = -12.5.
  constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;
  if (v >= -kExactLimit && v <= kExactLimit && scale >= 0 && scale <= 22) {
    return static_cast<double>(v) / kPow10[scale];
  }
  // Otherwise the exact text ("-12.50"), written without allocating, then read.
  char buf[48];
  // The digits are produced from the least significant end, so the text is built backwards from
  // the end of the buffer.
  char* end = buf + sizeof buf;
  char* p = end;
  const bool negative = v < 0;
  // Negating through unsigned arithmetic also handles the most negative int64: 0 - 2^63 wraps to
  // 2^63.
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  int digits = 0;
  do {
    // The point goes in after `scale` digits, and the loop runs until scale + 1 digits exist, so a
    // leading zero appears. For v = 5 and scale = 3, the digits 5, 0, 0, then '.', then 0 give
    // "0.005".
    if (scale > 0 && digits == scale) *--p = '.';
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
    ++digits;
  } while (u != 0 || digits <= scale);
  if (negative) *--p = '-';
  // Values outside the exact range, or with a negative or very large scale, are converted by
  // parsing this text, which gives the nearest double.
  return DecimalTextToDouble(std::string_view(p, static_cast<std::size_t>(end - p)));
}

// Bytes copied at once for a key prefix that fits; longer prefixes are copied by length.
constexpr std::size_t kPrefixCopy = 32;
// The most room made at once for a run of rows.
constexpr std::size_t kMaxRoomAtOnce = std::size_t{1} << 20;
// The most bytes a value of a fixed-width type takes.
constexpr std::size_t kFixedRoom = std::max(json::kMaxNumberBytes, DateTimeWriter::kMaxBytes + 2);

// Copies a key prefix: one of at most kPrefixCopy bytes as that many (its padding follows it).
inline char* CopyPrefix(char* p, const char* prefix, std::size_t length) {
  // A short prefix is copied as a full kPrefixCopy bytes. This reads into the NUL padding of
  // Key::padded and writes past the prefix, so every output buffer keeps kPrefixCopy bytes of
  // slack. Those extra bytes are overwritten by whatever is written next, because the returned
  // pointer advances only by `length`.
  if (length <= kPrefixCopy) {
    std::memcpy(p, prefix, kPrefixCopy);  // a constant length: a few moves, not a call
  } else {
    std::memcpy(p, prefix, length);
  }
  return p + length;
}

using json::kPowersOf10;
// Decimal64 scales go up to 18.
constexpr std::size_t kMaxScale = 18;

// The digits of u / 10^S, with the fraction's trailing zeros dropped. The scale is a constant
// here so that the divisions become multiplications.
template <std::size_t S>
char* WriteScaled(char* p, std::uint64_t u) {
  // S is at most kMaxScale, which is 18, so kUnit is at most 10^18 and fits in uint64.
  constexpr std::uint64_t kUnit = kPowersOf10[S];
  p = json::WriteUint(p, u / kUnit);
  if constexpr (S > 0) {
    const std::uint64_t fraction = u % kUnit;
    if (fraction != 0) {
      // All S digits, then the trailing zeros dropped.
      *p++ = '.';
      // The fraction is padded to S digits so that its leading zeros survive. Trimming stops at a
      // nonzero digit before reaching the point because fraction != 0. For example, u = 12500 with
      // S = 3 gives "12.500", which is trimmed to "12.5".
      char* end = json::WritePaddedDigits(p, fraction, static_cast<int>(S));
      while (end[-1] == '0') --end;
      p = end;
    }
  }
  return p;
}

using ScaledWriter = char* (*)(char*, std::uint64_t);
// This builds one WriteScaled instantiation per scale from 0 to 18, so a scale known only at run
// time can be dispatched by indexing the array.
template <std::size_t... S>
constexpr std::array<ScaledWriter, sizeof...(S)> ScaledWriters(std::index_sequence<S...>) {
  return {&WriteScaled<S>...};
}
constexpr auto kScaledWriters = ScaledWriters(std::make_index_sequence<kMaxScale + 1>());

// Writes the decimal v / 10^scale as the shortest form of its nearest double, as
// AppendDouble(DecimalToDouble(v, scale)) does. A decimal of at most 15 significant digits
// reads back from its own digits (doubles keep 15), so no shorter text names the same double and
// its digits without trailing zeros are that shortest form; those are written directly, unless
// the value is small enough for exponent notation (below 1e-6).
char* WriteDecimal(char* p, std::int64_t v, int scale) {
  // The direct path needs three things: a scale from 0 to 18, fewer than 15 digits, and a value of
  // at least 1e-6, which means u >= 10^(scale - 6). For example, u = 5 with scale 7 is 5e-7 and
  // fails, because 5 < 10^1, so it goes through WriteDouble. With u = 1 and scale 6, the output is
  // "0.000001".
  const std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const bool direct = scale >= 0 && scale <= static_cast<int>(kMaxScale) && u < kPowersOf10[15] &&
                      (u == 0 || scale <= 6 || u >= kPowersOf10[scale - 6]);
  if (!direct) return json::WriteDouble(p, DecimalToDouble(v, scale));
  if (v < 0) *p++ = '-';
  return kScaledWriters[static_cast<std::size_t>(scale)](p, u);
}

}  // namespace

// std::map orders the names by byte comparison, which gives the key order. Excluded columns still
// get a planned_ entry so that indexes match block columns, but they never appear in a key.
RowEncoder::RowEncoder(const std::vector<ResultColumn>& columns) {
  std::map<std::string, std::vector<std::size_t>> by_name;  // byte order of the names
  planned_.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const bool excluded = plugin_service::ExcludeType(columns[i].type);
    planned_.push_back({RuleForType(columns[i].type), excluded});
    if (!excluded) by_name[columns[i].name].push_back(i);
  }
  for (auto& [name, indexes] : by_name) {
    Key key;
    key.prefix = ",";
    json::AppendString(key.prefix, name);
    key.prefix += ':';
    // The NUL padding after the prefix lets CopyPrefix read a fixed kPrefixCopy bytes from any
    // offset into the prefix without leaving the string.
    key.padded = key.prefix + std::string(kPrefixCopy, '\0');
    // Reversed so that the last column of a name is tried first and an earlier one only when that
    // value is left out.
    key.from.assign(indexes.rbegin(), indexes.rend());
    keys_.push_back(std::move(key));
  }
  winners_.resize(keys_.size());
  scratch_.resize(columns.size());
}

// Only the column count is checked against the plan, not names or types. bound_ is rebuilt for
// each block, so excluded columns keep the default kGeneric entry with no column, and no key reads
// it.
rt::Status RowEncoder::Bind(const col::Block& block) {
  if (block.columns.size() != planned_.size()) {
    return rt::Fail("result block has " + std::to_string(block.columns.size()) + " columns, expected " +
                    std::to_string(planned_.size()));
  }
  bound_.assign(planned_.size(), Bound{});
  for (std::size_t i = 0; i < planned_.size(); ++i) {
    if (planned_[i].excluded) continue;
    Bound& b = bound_[i];
    b.rule = planned_[i].rule;
    b.column = block.columns[i].column.get();
    b.data = b.column;
    // A Nullable column is unwrapped: its null map goes to nulls, and the typed reader works on
    // the nested values.
    if (const auto* nullable = dynamic_cast<const col::NullableColumn*>(b.column)) {
      b.nulls = nullable->NullMap().data();
      b.data = &nullable->Nested();
    }
    const col::Type& type = b.data->type();
    const bool natural = b.rule == CellRule::kNatural;
    switch (type.code) {
      case TypeCode::kInt8:
        // Numeric types get a typed reader only under the natural rule; any other rule goes
        // through the generic conversion in AppendCell.
        b.reader = natural ? Reader::kInt8 : Reader::kGeneric;
        break;
      case TypeCode::kInt16:
        b.reader = natural ? Reader::kInt16 : Reader::kGeneric;
        break;
      case TypeCode::kInt32:
        b.reader = natural ? Reader::kInt32 : Reader::kGeneric;
        break;
      case TypeCode::kInt64:
        b.reader = natural ? Reader::kInt64 : Reader::kGeneric;
        break;
      case TypeCode::kUInt8:
        b.reader = natural ? Reader::kUInt8 : Reader::kGeneric;
        break;
      case TypeCode::kUInt16:
        b.reader = natural ? Reader::kUInt16 : Reader::kGeneric;
        break;
      case TypeCode::kUInt32:
        b.reader = natural ? Reader::kUInt32 : Reader::kGeneric;
        break;
      case TypeCode::kUInt64:
        b.reader = natural ? Reader::kUInt64 : Reader::kGeneric;
        break;
      case TypeCode::kFloat32:
        b.reader = natural ? Reader::kFloat32 : Reader::kGeneric;
        break;
      case TypeCode::kFloat64:
        b.reader = natural ? Reader::kFloat64 : Reader::kGeneric;
        break;
      case TypeCode::kString:
        // The dynamic_cast confirms the storage layout; any other string column stays kGeneric.
        if (natural && dynamic_cast<const col::StringColumn*>(b.data)) b.reader = Reader::kString;
        break;
      case TypeCode::kFixedString:
        if (b.rule == CellRule::kFixedString && dynamic_cast<const col::FixedStringColumn*>(b.data)) {
          b.reader = Reader::kFixedString;
        }
        break;
      case TypeCode::kDateTime:
        if (b.rule == CellRule::kDateTime) {
          b.reader = Reader::kDateTime;
          b.zone = static_cast<const col::FixedColumn<std::uint32_t>*>(b.data)->zone();
          // A DateTime column without a zone is treated as UTC. Caching a fixed offset avoids a
          // per-row zone lookup.
          if (b.zone == nullptr) b.zone = col::TimeZone::Utc();
          b.fixed_offset = b.zone->FixedOffset();
        }
        break;
      case TypeCode::kDecimal:
        // Only Decimal32 and Decimal64 get typed readers. Wider decimals stay kGeneric.
        if (b.rule == CellRule::kDecimal && type.FixedWidth() <= 8) {
          b.reader = type.FixedWidth() == 4 ? Reader::kDecimal32 : Reader::kDecimal64;
          b.scale = type.scale;
        }
        break;
      case TypeCode::kLowCardinality:
        if (natural) {
          const auto* lc = static_cast<const col::LowCardinalityColumn*>(b.data);
          if (dynamic_cast<const col::StringColumn*>(&lc->Dictionary())) b.reader = Reader::kLowCardinalityString;
        }
        break;
      default:
        break;
    }
  }
  // Writers are chosen after every reader is known, and before PlanBlock copies them into steps_.
  for (Bound& b : bound_) {
    if (b.reader != Reader::kGeneric) b.write = StepWriterFor(b);
  }
  PlanBlock();
  return {};
}

bool RowEncoder::MayBeLeftOut(std::size_t index) const {
  const Bound& b = bound_[index];
  // Generic values can be rejected by ExcludeValue, and nullable floats are left out when not
  // finite (see LeftOut). Every other reader always yields a value or null.
  return b.reader == Reader::kGeneric ||
         (b.nulls != nullptr && (b.reader == Reader::kFloat32 || b.reader == Reader::kFloat64));
}

void RowEncoder::PlanBlock() {
  steps_.clear();
  varying_.clear();
  // A fixed plan needs at least one key, and each key's first candidate must never be left out.
  // That candidate then wins in every row, so the other candidates never matter.
  fixed_plan_ = !keys_.empty();
  for (const Key& key : keys_) fixed_plan_ = fixed_plan_ && !MayBeLeftOut(key.from.front());
  if (!fixed_plan_) return;
  constexpr std::size_t kNullRoom = 4;
  // kNullRoom is the 4 bytes of "null".
  fixed_row_room_ = 3;  // the braces and the comma after the row
  for (const Key& key : keys_) {
    // Only the first step drops the leading comma, because with a fixed plan every key is written
    // in every row.
    const std::size_t skip = steps_.empty() ? 1 : 0;
    const std::size_t index = key.from.front();
    steps_.push_back({.write = bound_[index].write,
                      .bound = &bound_[index],
                      .prefix = key.padded.data() + skip,
                      .length = key.prefix.size() - skip});
    fixed_row_room_ += key.prefix.size() - skip;
    const Bound& b = bound_[index];
    switch (b.reader) {
      case Reader::kString:
        // The null of a Nullable(String) is an empty value in the nested column, room 2.
        fixed_row_room_ += b.nulls != nullptr ? kNullRoom : json::MaxStringBytes(0);
        // The per-character part of String room depends on the rows chosen, so RangeRoom adds it
        // later for each run.
        varying_.push_back(index);
        break;
      case Reader::kFixedString:
        fixed_row_room_ +=
            std::max(kNullRoom, json::MaxStringBytes(static_cast<const col::FixedStringColumn*>(b.data)->width()));
        break;
      case Reader::kLowCardinalityString: {
        // The longest dictionary entry bounds every row's value. This costs one scan of the
        // dictionary per block.
        const auto* lc = static_cast<const col::LowCardinalityColumn*>(b.data);
        const auto& dictionary = static_cast<const col::StringColumn&>(lc->Dictionary());
        std::size_t longest = 0;
        for (std::size_t i = 0; i < dictionary.Size(); ++i) longest = std::max(longest, dictionary.At(i).size());
        fixed_row_room_ += std::max(kNullRoom, json::MaxStringBytes(longest));
        break;
      }
      default:
        // Numbers, decimals, and quoted DateTime text all fit in kFixedRoom.
        fixed_row_room_ += kFixedRoom;
        break;
    }
  }
}

std::size_t RowEncoder::RangeRoom(std::size_t index, std::size_t from, std::size_t to) const {
  const Bound& b = bound_[index];
  const auto* strings = static_cast<const col::StringColumn*>(b.data);
  const std::string_view first = strings->At(from);
  // Requires from < to, which AppendRows ensures before calling.
  const std::string_view last = strings->At(to - 1);
  // Values lie back to back, so the bytes of the range are one span; the fixed part of each
  // value's room is in fixed_row_room_.
  const auto bytes = static_cast<std::size_t>(last.data() + last.size() - first.data());
  // The 2 subtracted are the quote bytes already counted per row in fixed_row_room_.
  return json::MaxStringBytes(bytes) - 2;
}

// LeftOut has a side effect that the rest of the row depends on. It must run before ValueRoom and
// WriteValue for the same row, because those read the scratch text it fills. A null is written,
// not left out.
bool RowEncoder::LeftOut(std::size_t index, std::size_t row) const {
  const Bound& b = bound_[index];
  if (b.nulls != nullptr && b.nulls[row] != 0) return false;  // written as null
  switch (b.reader) {
    case Reader::kGeneric: {
      const col::Value v = b.column->ValueAt(row);
      if (plugin_service::ExcludeValue(v)) return true;
      std::string& text = scratch_[index];
      text.clear();
      AppendCell(text, v, b.rule);
      return false;
    }
    case Reader::kFloat32:
      return b.nulls != nullptr && !std::isfinite(FixedAt<float>(b.data, row));
    case Reader::kFloat64:
      return b.nulls != nullptr && !std::isfinite(FixedAt<double>(b.data, row));
    default:
      return false;
  }
}

// The bounds are upper bounds, except for generic values, whose exact converted length is known
// from the scratch text.
std::size_t RowEncoder::ValueRoom(std::size_t index, std::size_t row) const {
  const Bound& b = bound_[index];
  if (b.nulls != nullptr && b.nulls[row] != 0) return 4;
  switch (b.reader) {
    case Reader::kGeneric:
      return scratch_[index].size();
    case Reader::kString:
      return json::MaxStringBytes(static_cast<const col::StringColumn*>(b.data)->At(row).size());
    case Reader::kFixedString:
      return json::MaxStringBytes(static_cast<const col::FixedStringColumn*>(b.data)->width());
    case Reader::kLowCardinalityString: {
      const auto* lc = static_cast<const col::LowCardinalityColumn*>(b.data);
      if (lc->IsNullAt(row)) return 4;
      return json::MaxStringBytes(
          static_cast<const col::StringColumn&>(lc->Dictionary()).At(lc->Indexes()[row]).size());
    }
    default:
      return kFixedRoom;
  }
}

template <RowEncoder::Reader R>
char* RowEncoder::WriteAs(const Bound& b, char* p, std::size_t row) {
  // if constexpr keeps only the branch for R, so each instantiation is straight-line code.
  if constexpr (R == Reader::kInt8) return json::WriteInt(p, FixedAt<std::int8_t>(b.data, row));
  if constexpr (R == Reader::kInt16) return json::WriteInt(p, FixedAt<std::int16_t>(b.data, row));
  if constexpr (R == Reader::kInt32) return json::WriteInt(p, FixedAt<std::int32_t>(b.data, row));
  if constexpr (R == Reader::kInt64) return json::WriteInt(p, FixedAt<std::int64_t>(b.data, row));
  if constexpr (R == Reader::kUInt8) return json::WriteUint(p, FixedAt<std::uint8_t>(b.data, row));
  if constexpr (R == Reader::kUInt16) return json::WriteUint(p, FixedAt<std::uint16_t>(b.data, row));
  if constexpr (R == Reader::kUInt32) return json::WriteUint(p, FixedAt<std::uint32_t>(b.data, row));
  if constexpr (R == Reader::kUInt64) return json::WriteUint(p, FixedAt<std::uint64_t>(b.data, row));
  if constexpr (R == Reader::kFloat32) return json::WriteFloat(p, FixedAt<float>(b.data, row));
  if constexpr (R == Reader::kFloat64) return json::WriteDouble(p, FixedAt<double>(b.data, row));
  if constexpr (R == Reader::kString)
    return json::WriteString(p, static_cast<const col::StringColumn*>(b.data)->At(row));
  if constexpr (R == Reader::kLowCardinalityString) {
    const auto* lc = static_cast<const col::LowCardinalityColumn*>(b.data);
    // Nulls of a LowCardinality column are checked here, since such a column has no outer null
    // map.
    if (lc->IsNullAt(row)) {
      std::memcpy(p, "null", 4);
      return p + 4;
    }
    return json::WriteString(p, static_cast<const col::StringColumn&>(lc->Dictionary()).At(lc->Indexes()[row]));
  }
  if constexpr (R == Reader::kFixedString) {
    std::string_view text = static_cast<const col::FixedStringColumn*>(b.data)->At(row);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return json::WriteString(p, text);
  }
  if constexpr (R == Reader::kDateTime) {
    // Values are stored as unsigned 32-bit Unix seconds in UTC. Adding the zone offset gives the
    // local seconds DateTimeWriter formats. For example, 0 in a zone at +3600 becomes 3600, which
    // is "1970-01-01 01:00:00". The writer remembers the last day, which is one reason an encoder
    // serves one thread at a time.
    const std::int64_t utc = FixedAt<std::uint32_t>(b.data, row);
    *p++ = '"';
    p = b.date_time.Write(p, utc + (b.fixed_offset ? *b.fixed_offset : b.zone->OffsetAt(utc)));
    *p++ = '"';
    return p;
  }
  if constexpr (R == Reader::kDecimal32) return WriteDecimal(p, FixedAt<std::int32_t>(b.data, row), b.scale);
  if constexpr (R == Reader::kDecimal64) return WriteDecimal(p, FixedAt<std::int64_t>(b.data, row), b.scale);
  return p;  // kGeneric: written from the scratch text, never through here
}

template <RowEncoder::Reader R, bool kNullable>
char* RowEncoder::WriteStep(const Bound& b, char* p, std::size_t row) {
  // Whether a column is nullable is fixed at binding, so non-nullable columns never test the null
  // map.
  if constexpr (kNullable) {
    if (b.nulls[row] != 0) {
      std::memcpy(p, "null", 4);
      return p + 4;
    }
  }
  return WriteAs<R>(b, p, row);
}

RowEncoder::StepWriter RowEncoder::StepWriterFor(const Bound& b) {
  const bool nullable = b.nulls != nullptr;
  // The templated lambda returns one instantiation for each pair of reader and nullability.
  auto pick = [nullable]<Reader R>() -> StepWriter { return nullable ? &WriteStep<R, true> : &WriteStep<R, false>; };
  switch (b.reader) {
    case Reader::kGeneric:
      break;  // written from its scratch text instead
    case Reader::kInt8:
      return pick.operator()<Reader::kInt8>();
    case Reader::kInt16:
      return pick.operator()<Reader::kInt16>();
    case Reader::kInt32:
      return pick.operator()<Reader::kInt32>();
    case Reader::kInt64:
      return pick.operator()<Reader::kInt64>();
    case Reader::kUInt8:
      return pick.operator()<Reader::kUInt8>();
    case Reader::kUInt16:
      return pick.operator()<Reader::kUInt16>();
    case Reader::kUInt32:
      return pick.operator()<Reader::kUInt32>();
    case Reader::kUInt64:
      return pick.operator()<Reader::kUInt64>();
    case Reader::kFloat32:
      return pick.operator()<Reader::kFloat32>();
    case Reader::kFloat64:
      return pick.operator()<Reader::kFloat64>();
    case Reader::kString:
      return pick.operator()<Reader::kString>();
    case Reader::kLowCardinalityString:
      return pick.operator()<Reader::kLowCardinalityString>();
    case Reader::kFixedString:
      return pick.operator()<Reader::kFixedString>();
    case Reader::kDateTime:
      return pick.operator()<Reader::kDateTime>();
    case Reader::kDecimal32:
      return pick.operator()<Reader::kDecimal32>();
    case Reader::kDecimal64:
      return pick.operator()<Reader::kDecimal64>();
  }
  // Reached only for kGeneric. That writer writes nothing, and Bind never installs it.
  return &WriteStep<Reader::kGeneric, false>;
}

char* RowEncoder::WriteValue(char* p, std::size_t index, std::size_t row) const {
  const Bound& b = bound_[index];
  // A typed writer handles null itself. A generic column writes "null" or the scratch text that
  // LeftOut prepared for this row.
  if (b.reader != Reader::kGeneric) return b.write(b, p, row);
  if (b.nulls != nullptr && b.nulls[row] != 0) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  const std::string& text = scratch_[index];
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

void RowEncoder::AppendRow(std::string& out, std::size_t row) const {
  // Plan: which column gives each key, and room for the longest text the row can take (with
  // slack for the fixed-length copies of key prefixes).
  std::size_t room = 2 + kPrefixCopy;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    winners_[k] = kNoColumn;
    // The first candidate not left out wins the key. If none qualifies, winners_ keeps kNoColumn
    // and the key is omitted.
    for (const std::size_t index : keys_[k].from) {
      if (LeftOut(index, row)) continue;
      winners_[k] = index;
      room += keys_[k].prefix.size() + ValueRoom(index, row);
      break;
    }
  }
  const std::size_t at = out.size();
  // The room is an upper bound. The callback returns the length actually written, so the unused
  // tail is dropped.
  out.resize_and_overwrite(at + room, [&](char* buf, std::size_t) {
    char* p = buf + at;
    *p++ = '{';
    bool first = true;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      if (winners_[k] == kNoColumn) continue;
      const Key& key = keys_[k];
      // This uses `first` rather than k == 0, because earlier keys may have been omitted from this
      // row.
      const std::size_t skip = first ? 1 : 0;  // the first key has no comma before it
      p = CopyPrefix(p, key.padded.data() + skip, key.prefix.size() - skip);
      first = false;
      p = WriteValue(p, winners_[k], row);
    }
    *p++ = '}';
    return static_cast<std::size_t>(p - buf);
  });
}

void RowEncoder::AppendRows(std::string& out, std::size_t from, std::size_t to, std::vector<std::size_t>* ends) const {
  if (from >= to) return;
  // The row-by-row path appends the comma outside the row text, and the end is recorded after it.
  if (ends != nullptr) ends->reserve(ends->size() + (to - from));
  if (!fixed_plan_) {
    for (std::size_t row = from; row < to; ++row) {
      AppendRow(out, row);
      out += ',';
      if (ends != nullptr) ends->push_back(out.size());
    }
    return;
  }
  // One kPrefixCopy of slack serves the whole run, since only the last copy can overrun past the
  // final row.
  std::size_t room = (to - from) * fixed_row_room_ + kPrefixCopy;
  for (const std::size_t index : varying_) room += RangeRoom(index, from, to);
  // This splits in halves until the room fits the limit. For example, 1000 rows needing 2000 bytes
  // each is 2,000,032 bytes, which is over 1 MiB, so the run becomes two runs of 500 rows at
  // 1,000,032 bytes each. A single row is written at once whatever its room.
  if (room > kMaxRoomAtOnce && to - from > 1) {
    // Long values: room for six bytes a byte is made for fewer rows at a time, so the buffer
    // grows with the text rather than with that bound.
    const std::size_t middle = from + (to - from) / 2;
    AppendRows(out, from, middle, ends);
    AppendRows(out, middle, to, ends);
    return;
  }
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + room, [&](char* buf, std::size_t) {
    char* p = buf + at;
    for (std::size_t row = from; row < to; ++row) {
      *p++ = '{';
      for (const Step& step : steps_) {
        p = CopyPrefix(p, step.prefix, step.length);
        p = step.write(*step.bound, p, row);
      }
      *p++ = '}';
      *p++ = ',';
      // The offset from buf equals the position in out, because resize_and_overwrite exposes the
      // whole string.
      if (ends != nullptr) ends->push_back(static_cast<std::size_t>(p - buf));
    }
    assert(p <= buf + at + room - kPrefixCopy);  // the room planned is an upper bound
    return static_cast<std::size_t>(p - buf);
  });
}

}  // namespace database_clickhouse::row_encoding
