#pragma once
// Parsing of ClickHouse type names ("Nullable(DateTime64(3, 'Europe/Berlin'))",
// "Enum8('a\\'b' = 1)", "Tuple(id UInt64, tags Array(String))") into a described type.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/runtime/error.hpp"

namespace clickhouse_client::columns {

enum class TypeCode : std::uint8_t {
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kInt128,
  kInt256,
  kUInt8,
  kUInt16,
  kUInt32,
  kUInt64,
  kUInt128,
  kUInt256,
  kFloat32,
  kFloat64,
  kBool,
  kString,
  kFixedString,
  kDate,
  kDate32,
  kDateTime,
  kDateTime64,
  kDecimal,
  kUUID,
  kIPv4,
  kIPv6,
  kEnum8,
  kEnum16,
  kNothing,
  kTime,
  kTime64,
  kBFloat16,
  kNullable,
  kArray,
  kTuple,
  kMap,
  kLowCardinality,
  kVariant,
  kDynamic,
  kJSON,
  // Types a block may name but whose values are not read: aggregation states, and types
  // whose layout could not be checked (QBit, Geometry, the old Object('json')).
  kAggregateFunction,
  kUnreadable,
};

struct Type;
using TypePtr = std::shared_ptr<const Type>;

struct Type {
  TypeCode code = TypeCode::kNothing;
  std::string name;  // the text the type was parsed from, as the server wrote it

  std::size_t fixed_size = 0;  // FixedString(N)
  int precision = 0;           // Decimal(P, S); DateTime64(p); Time64(p)
  int scale = 0;               // Decimal(P, S)
  std::string time_zone;       // DateTime('zone'), DateTime64(p, 'zone'); empty: the server's
  std::vector<std::pair<std::string, std::int16_t>> enum_items;  // Enum8/16
  // Nullable, Array, LowCardinality: one; Tuple: each element; Map: key and value;
  // Variant: the alternatives in discriminator order.
  std::vector<TypePtr> elements;
  std::vector<std::string> element_names;  // named Tuple (and Nested); empty otherwise

  // Bytes per value for fixed-width types (Decimal by precision), 0 otherwise.
  std::size_t FixedWidth() const;
};

struct TypeParseLimits {
  std::size_t max_depth = 64;
  std::size_t max_length = 64 * 1024;
  std::size_t max_elements = 4096;  // Tuple elements, enum items, Variant alternatives
};

// Parses and resolves a type name. Aliases are resolved to the layout they share:
// SimpleAggregateFunction(f, T) is T, Nested(...) is Array(Tuple(...)), Decimal32(S) is
// Decimal(9, S), Point is Tuple(Float64, Float64) and so on. An unknown type is an error that
// names it; a known type whose values are not read parses as kAggregateFunction or kUnreadable.
rt::Result<TypePtr> ParseType(std::string_view text, const TypeParseLimits& limits = {});

}  // namespace clickhouse_client::columns
