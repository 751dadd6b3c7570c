/*
 * Charges block memory against a budget and turns a parsed type tree into an empty column object
 * ready for decoding. CreateColumn maps each type code to a storage class: fixed-width types share
 * FixedColumn instantiations by byte width, strings, Nothing and JSON get their own classes, and
 * composite types recurse into their element types so that nested columns are built first. The
 * server zone is handed down through the recursion, while a DateTime type that names its own zone
 * uses that zone instead. Types the decoder cannot read become UnreadableColumn objects carrying a
 * reason rather than failing here.
 */
#include "clickhouse-client/columns/column.hpp"

#include "clickhouse-client/columns/composite_columns.hpp"
#include "clickhouse-client/columns/fixed_column.hpp"
#include "clickhouse-client/columns/low_cardinality_column.hpp"
#include "clickhouse-client/columns/string_columns.hpp"
#include "clickhouse-client/columns/time_zone.hpp"
#include "clickhouse-client/columns/unreadable_column.hpp"
#include "clickhouse-client/columns/variant_column.hpp"

namespace clickhouse_client::columns {

rt::Status DecodeBudget::Charge(std::uint64_t count, std::uint64_t width) {
  std::uint64_t bytes = 0;
  // A width of 0 is charged as 1 byte. __builtin_mul_overflow catches products past 2^64, for
  // example a count of 2^40 with a width of 2^30. Either an overflow or a product above what is
  // left fails without changing the budget.
  if (__builtin_mul_overflow(count, width == 0 ? 1 : width, &bytes) || bytes > left_) {
    return rt::Fail("block data exceeds the decoding limit of " + std::to_string(max_) + " bytes");
  }
  left_ -= bytes;
  return {};
}

// This is the default for column types without sparse support: a sparse column of such a type
// makes the decode fail.
rt::Status Column::ExpandSparse(std::span<const std::size_t>, std::size_t) {
  return rt::Fail("sparse serialization is not supported for " + type_->name);
}

namespace {

template <class T>
ColumnPtr Fixed(const TypePtr& type, const TimeZone* zone) {
  return std::make_unique<FixedColumn<T>>(type, zone);
}

}  // namespace

rt::Result<ColumnPtr> CreateColumn(const TypePtr& type, const TimeZone* server_zone) {
  const Type& t = *type;
  // A null server zone means UTC. The zone is passed to every fixed column, including those whose
  // values never use it.
  const TimeZone* zone = server_zone != nullptr ? server_zone : TimeZone::Utc();
  switch (t.code) {
    case TypeCode::kInt8:
    case TypeCode::kEnum8:
      return Fixed<std::int8_t>(type, zone);
    case TypeCode::kInt16:
    case TypeCode::kEnum16:
      return Fixed<std::int16_t>(type, zone);
    case TypeCode::kInt32:
    case TypeCode::kDate32:
    case TypeCode::kTime:
      return Fixed<std::int32_t>(type, zone);
    case TypeCode::kInt64:
    case TypeCode::kTime64:
      return Fixed<std::int64_t>(type, zone);
    case TypeCode::kUInt8:
    case TypeCode::kBool:
      return Fixed<std::uint8_t>(type, zone);
    case TypeCode::kUInt16:
    // Date shares 16-bit storage with UInt16 and BFloat16; the type object given to the column is
    // what tells these apart later.
    case TypeCode::kDate:
    case TypeCode::kBFloat16:
      return Fixed<std::uint16_t>(type, zone);
    case TypeCode::kUInt32:
    case TypeCode::kIPv4:
      return Fixed<std::uint32_t>(type, zone);
    case TypeCode::kUInt64:
      return Fixed<std::uint64_t>(type, zone);
    case TypeCode::kFloat32:
      return Fixed<float>(type, zone);
    case TypeCode::kFloat64:
      return Fixed<double>(type, zone);
    case TypeCode::kInt128:
    case TypeCode::kUInt128:
    case TypeCode::kUUID:
      return Fixed<Wide128>(type, zone);
    case TypeCode::kInt256:
    case TypeCode::kUInt256:
      return Fixed<Wide256>(type, zone);
    case TypeCode::kIPv6:
      return Fixed<IPv6Bytes>(type, zone);
    case TypeCode::kDecimal:
      // Decimal storage follows the type's fixed width: 4, 8 or 16 bytes pick 32-, 64- or 128-bit
      // words, and any other width falls through to the 256-bit word.
      switch (t.FixedWidth()) {
        case 4:
          return Fixed<std::int32_t>(type, zone);
        case 8:
          return Fixed<std::int64_t>(type, zone);
        case 16:
          return Fixed<Wide128>(type, zone);
        default:
          return Fixed<Wide256>(type, zone);
      }
    case TypeCode::kDateTime:
    case TypeCode::kDateTime64: {
      // A zone named in the type, as in DateTime('Asia/Tokyo'), replaces the server zone for this
      // column only. An unknown name fails, and the column's type name is added to the error.
      if (!t.time_zone.empty()) {
        auto own = TimeZone::Find(t.time_zone);
        if (!own) return rt::Fail(rt::Error::Wrap(own.error(), "column type " + t.name));
        zone = *own;
      }
      // DateTime is stored as unsigned 32-bit values, and DateTime64 as signed 64-bit values.
      if (t.code == TypeCode::kDateTime) return Fixed<std::uint32_t>(type, zone);
      return Fixed<std::int64_t>(type, zone);
    }
    case TypeCode::kString:
      return ColumnPtr(std::make_unique<StringColumn>(type));
    case TypeCode::kFixedString:
      return ColumnPtr(std::make_unique<FixedStringColumn>(type));
    case TypeCode::kNothing:
      return ColumnPtr(std::make_unique<NothingColumn>(type));
    case TypeCode::kNullable: {
      // The nested column is built first; if that fails, its error is returned unchanged and no
      // wrapper is made.
      auto nested = CreateColumn(t.elements[0], server_zone);
      if (!nested) return nested;
      return ColumnPtr(std::make_unique<NullableColumn>(type, std::move(*nested)));
    }
    case TypeCode::kArray: {
      auto nested = CreateColumn(t.elements[0], server_zone);
      if (!nested) return nested;
      return ColumnPtr(std::make_unique<ArrayColumn>(type, std::move(*nested), false));
    }
    case TypeCode::kMap: {
      // Map(K, V) is read as Array(Tuple(K, V)). A tuple type is built here from the map's two
      // element types, with a matching name. The array is flagged as a map so that ValueAt yields
      // key-value pairs.
      auto tuple_type = std::make_shared<Type>();
      tuple_type->code = TypeCode::kTuple;
      tuple_type->name = "Tuple(" + t.elements[0]->name + ", " + t.elements[1]->name + ")";
      tuple_type->elements = t.elements;
      auto tuple = CreateColumn(tuple_type, server_zone);
      if (!tuple) return tuple;
      return ColumnPtr(std::make_unique<ArrayColumn>(type, std::move(*tuple), true));
    }
    case TypeCode::kTuple:
    case TypeCode::kVariant: {
      std::vector<ColumnPtr> elements;
      for (const auto& e : t.elements) {
        auto c = CreateColumn(e, server_zone);
        if (!c) return c;
        elements.push_back(std::move(*c));
      }
      if (t.code == TypeCode::kTuple) return ColumnPtr(std::make_unique<TupleColumn>(type, std::move(elements)));
      return ColumnPtr(std::make_unique<VariantColumn>(type, std::move(elements)));
    }
    case TypeCode::kLowCardinality: {
      const TypePtr& inner = t.elements[0];
      const bool nullable = inner->code == TypeCode::kNullable;
      // For LowCardinality(Nullable(T)), the dictionary is built for T, and nullability is kept as
      // a flag on the LowCardinality column instead.
      auto dictionary = CreateColumn(nullable ? inner->elements[0] : inner, server_zone);
      if (!dictionary) return dictionary;
      return ColumnPtr(std::make_unique<LowCardinalityColumn>(type, std::move(*dictionary), nullable));
    }
    case TypeCode::kJSON:
      return ColumnPtr(std::make_unique<JsonTextColumn>(type));
    // Dynamic's layouts differ between server versions and none of them could be checked
    // against a real server: refused rather than risk a misread.
    case TypeCode::kDynamic:
      return ColumnPtr(std::make_unique<UnreadableColumn>(type, "its layout differs between server versions"));
    case TypeCode::kAggregateFunction:
      return ColumnPtr(std::make_unique<UnreadableColumn>(type, "it holds aggregation states, not values"));
    case TypeCode::kUnreadable:
      return ColumnPtr(std::make_unique<UnreadableColumn>(type, "this connector does not read its values"));
  }
  // This is reached only for a type code that the switch does not list.
  return rt::Fail("unsupported column type " + t.name);
}

}  // namespace clickhouse_client::columns
