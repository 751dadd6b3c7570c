/*
 * Turns each row of a decoded block into one JSON object. The constructor fixes, once per result,
 * the key order and the columns that may give each key. Bind must then run for every block before
 * AppendRow, and it picks for each column either a typed reader, where the type and cell rule
 * allow, or the generic value path. AppendRow walks the keys and asks AppendValue, which writes a
 * key and value or nothing, so a left-out value lets an earlier column of the same name stand in.
 */
#include "internal/database-clickhouse/plugin-use-case/row_encoder.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "clickhouse-client/columns/composite_columns.hpp"
#include "clickhouse-client/columns/fixed_column.hpp"
#include "clickhouse-client/columns/low_cardinality_column.hpp"
#include "clickhouse-client/columns/string_columns.hpp"
#include "clickhouse-client/columns/time_zone.hpp"
#include "internal/database-clickhouse/plugin-service/base_type.hpp"
#include "internal/database-clickhouse/plugin-service/exclude_value.hpp"
#include "tools/json/writer.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

namespace col = clickhouse_client::columns;
using col::TypeCode;

// Precondition: the column really holds values of T; Bind picks the reader, and so T, from the
// column's type code.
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
  // Integers up to 2^53 and the powers 1e0 to 1e22 are all exact doubles. So -1250 at scale 2 is
  // -1250.0 / 100 = -12.5.
  constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;
  if (v >= -kExactLimit && v <= kExactLimit && scale >= 0 && scale <= 22) {
    return static_cast<double>(v) / kPow10[scale];
  }
  // Otherwise the exact text ("-12.50"), written without allocating, then read.
  char buf[48];
  // Digits are written backwards from the end of the buffer, and the point is placed once `scale`
  // digits are down.
  char* end = buf + sizeof buf;
  char* p = end;
  const bool negative = v < 0;
  // Negating in unsigned arithmetic gives the magnitude without signed overflow, even for the
  // smallest int64.
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  int digits = 0;
  do {
    if (scale > 0 && digits == scale) *--p = '.';
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
    ++digits;
  } while (u != 0 || digits <= scale);
  if (negative) *--p = '-';
  return DecimalTextToDouble(std::string_view(p, static_cast<std::size_t>(end - p)));
}

}  // namespace

RowEncoder::RowEncoder(const std::vector<ResultColumn>& columns) {
  std::map<std::string, std::vector<std::size_t>> by_name;  // byte order of the names
  planned_.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Excluded columns keep a planned slot, so indexes still match the block's columns, but they
    // give no key.
    const bool excluded = plugin_service::ExcludeType(columns[i].type);
    planned_.push_back({RuleForType(columns[i].type), excluded});
    if (!excluded) by_name[columns[i].name].push_back(i);
  }
  for (auto& [name, indexes] : by_name) {
    Key key;
    key.prefix = ",";
    // The prefix is a comma, the name as a JSON string and a colon, such as ,"id": for id.
    json::AppendString(key.prefix, name);
    key.prefix += ':';
    // The list is reversed so the last column of a name is tried first, and an earlier one only
    // when that value is left out.
    key.from.assign(indexes.rbegin(), indexes.rend());
    keys_.push_back(std::move(key));
  }
}

rt::Status RowEncoder::Bind(const col::Block& block) {
  // The block must match the planned columns one for one, because bound_ is indexed by column
  // position.
  if (block.columns.size() != planned_.size()) {
    return rt::Fail("result block has " + std::to_string(block.columns.size()) + " columns, expected " +
                    std::to_string(planned_.size()));
  }
  // Every slot is reset, so nothing from the previous block survives. Excluded slots stay at their
  // defaults and are never read, since they belong to no key.
  bound_.assign(planned_.size(), Bound{});
  for (std::size_t i = 0; i < planned_.size(); ++i) {
    if (planned_[i].excluded) continue;
    Bound& b = bound_[i];
    b.rule = planned_[i].rule;
    b.column = block.columns[i].column.get();
    b.data = b.column;
    // A Nullable column is read through its null map and the nested column that holds the values.
    if (const auto* nullable = dynamic_cast<const col::NullableColumn*>(b.column)) {
      b.nulls = nullable->NullMap().data();
      b.data = &nullable->Nested();
    }
    const col::Type& type = b.data->type();
    // The typed integer and float readers apply only under the natural rule; other rules go
    // through ValueAt and AppendCell.
    const bool natural = b.rule == CellRule::kNatural;
    switch (type.code) {
      case TypeCode::kInt8: b.reader = natural ? Reader::kInt8 : Reader::kGeneric; break;
      case TypeCode::kInt16: b.reader = natural ? Reader::kInt16 : Reader::kGeneric; break;
      case TypeCode::kInt32: b.reader = natural ? Reader::kInt32 : Reader::kGeneric; break;
      case TypeCode::kInt64: b.reader = natural ? Reader::kInt64 : Reader::kGeneric; break;
      case TypeCode::kUInt8: b.reader = natural ? Reader::kUInt8 : Reader::kGeneric; break;
      case TypeCode::kUInt16: b.reader = natural ? Reader::kUInt16 : Reader::kGeneric; break;
      case TypeCode::kUInt32: b.reader = natural ? Reader::kUInt32 : Reader::kGeneric; break;
      case TypeCode::kUInt64: b.reader = natural ? Reader::kUInt64 : Reader::kGeneric; break;
      case TypeCode::kFloat32: b.reader = natural ? Reader::kFloat32 : Reader::kGeneric; break;
      case TypeCode::kFloat64: b.reader = natural ? Reader::kFloat64 : Reader::kGeneric; break;
      case TypeCode::kString:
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
          // A DateTime column without a zone is written as UTC.
          if (b.zone == nullptr) b.zone = col::TimeZone::Utc();
        }
        break;
      case TypeCode::kDecimal:
        // Only 4- and 8-byte decimals get a typed reader, read as int32 or int64 by width; wider
        // ones stay generic.
        if (b.rule == CellRule::kDecimal && type.FixedWidth() <= 8) {
          b.reader = type.FixedWidth() == 4 ? Reader::kDecimal32 : Reader::kDecimal64;
          b.scale = type.scale;
        }
        break;
      case TypeCode::kLowCardinality:
        // Only a LowCardinality column whose dictionary is a String column gets the fast path.
        if (natural) {
          const auto* lc = static_cast<const col::LowCardinalityColumn*>(b.data);
          if (dynamic_cast<const col::StringColumn*>(&lc->Dictionary())) b.reader = Reader::kLowCardinalityString;
        }
        break;
      default:
        break;
    }
  }
  return {};
}

bool RowEncoder::AppendValue(std::string& out, const Bound& b, std::size_t row, std::string_view key_prefix) const {
  auto head = [&] { out += key_prefix; };
  // A set null-map entry is written as null, whatever the reader, before the value is looked at.
  if (b.nulls != nullptr && b.nulls[row] != 0) {
    head();
    out += "null";
    return true;
  }
  switch (b.reader) {
    case Reader::kGeneric: {
      const col::Value v = b.column->ValueAt(row);
      // ExcludeValue may drop a value; returning false makes AppendRow try the next column of the
      // same name.
      if (plugin_service::ExcludeValue(v)) return false;
      head();
      AppendCell(out, v, b.rule);
      return true;
    }
    case Reader::kInt8: head(); json::AppendInt(out, FixedAt<std::int8_t>(b.data, row)); return true;
    case Reader::kInt16: head(); json::AppendInt(out, FixedAt<std::int16_t>(b.data, row)); return true;
    case Reader::kInt32: head(); json::AppendInt(out, FixedAt<std::int32_t>(b.data, row)); return true;
    case Reader::kInt64: head(); json::AppendInt(out, FixedAt<std::int64_t>(b.data, row)); return true;
    case Reader::kUInt8: head(); json::AppendUint(out, FixedAt<std::uint8_t>(b.data, row)); return true;
    case Reader::kUInt16: head(); json::AppendUint(out, FixedAt<std::uint16_t>(b.data, row)); return true;
    case Reader::kUInt32: head(); json::AppendUint(out, FixedAt<std::uint32_t>(b.data, row)); return true;
    case Reader::kUInt64: head(); json::AppendUint(out, FixedAt<std::uint64_t>(b.data, row)); return true;
    case Reader::kFloat32: {
      const float v = FixedAt<float>(b.data, row);
      // In a Nullable column a NaN or infinite value is left out. Without a null map it is passed
      // to AppendFloat as is.
      if (b.nulls != nullptr && !std::isfinite(v)) return false;
      head();
      json::AppendFloat(out, v);
      return true;
    }
    case Reader::kFloat64: {
      const double v = FixedAt<double>(b.data, row);
      if (b.nulls != nullptr && !std::isfinite(v)) return false;
      head();
      json::AppendDouble(out, v);
      return true;
    }
    case Reader::kString:
      head();
      json::AppendString(out, static_cast<const col::StringColumn*>(b.data)->At(row));
      return true;
    case Reader::kLowCardinalityString: {
      const auto* lc = static_cast<const col::LowCardinalityColumn*>(b.data);
      head();
      if (lc->IsNullAt(row)) {
        out += "null";
      } else {
        json::AppendString(out, static_cast<const col::StringColumn&>(lc->Dictionary()).At(lc->Indexes()[row]));
      }
      return true;
    }
    case Reader::kFixedString: {
      // Trailing zero bytes of the fixed width are trimmed, so "ab\0\0" gives "ab".
      std::string_view text = static_cast<const col::FixedStringColumn*>(b.data)->At(row);
      while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      head();
      json::AppendString(out, text);
      return true;
    }
    case Reader::kDateTime: {
      // Takes the seconds since the epoch, shifts them by the zone's offset at that instant, and
      // writes the result as local date-time text in quotes.
      const std::int64_t utc = FixedAt<std::uint32_t>(b.data, row);
      head();
      out += '"';
      b.date_time.Append(out, utc + b.zone->OffsetAt(utc));
      out += '"';
      return true;
    }
    case Reader::kDecimal32:
      head();
      json::AppendDouble(out, DecimalToDouble(FixedAt<std::int32_t>(b.data, row), b.scale));
      return true;
    case Reader::kDecimal64:
      head();
      json::AppendDouble(out, DecimalToDouble(FixedAt<std::int64_t>(b.data, row), b.scale));
      return true;
  }
  // Reached only for a reader value outside the enum, and nothing is written.
  return false;
}

void RowEncoder::AppendRow(std::string& out, std::size_t row) const {
  out += '{';
  bool first = true;
  for (const Key& key : keys_) {
    for (const std::size_t index : key.from) {
      // The first candidate that writes wins the key. Until something has been written, the
      // prefix's comma is skipped. So if the first key's columns are all left out, the next key
      // opens the object without a comma: {"b":1}.
      if (AppendValue(out, bound_[index], row, std::string_view(key.prefix).substr(first ? 1 : 0))) {
        first = false;
        break;
      }
    }
  }
  out += '}';
}

}  // namespace database_clickhouse::plugin_use_case
