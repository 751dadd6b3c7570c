/*
 * Decodes one block of a query result from the wire: the optional block info, then column and row
 * counts checked against the limits, then for each column its name, its type name, its optional
 * serialization kinds and its values. One DecodeBudget per block is charged for the memory the
 * decoded data will take, including the type tree built from a name and the defaults a sparse
 * column expands to. A column whose type cannot be parsed or turned into a column object becomes
 * an UnreadableColumn, so it still names itself; it fails only if rows must be loaded from it.
 * Errors are wrapped with the column's index and name.
 */
#include "clickhouse-client/columns/block.hpp"

#include <algorithm>

#include "clickhouse-client/columns/composite_columns.hpp"
#include "clickhouse-client/columns/time_zone.hpp"
#include "clickhouse-client/columns/unreadable_column.hpp"

namespace clickhouse_client::columns {

namespace {

// The only serialization kinds accepted; any other byte makes ReadKinds fail.
constexpr std::uint8_t kKindDefault = 0;
constexpr std::uint8_t kKindSparse = 1;
// Set on a sparse offset entry that closes a granule; the rest is the trailing default count.
constexpr std::uint64_t kEndOfGranule = 1ULL << 62;

// How a column (and, for tuples, each element) is serialized.
struct Kinds {
  std::uint8_t kind = kKindDefault;
  // Filled only for tuples, one entry per element in type order; LoadColumn treats a non-empty
  // list as a tuple whose elements are loaded one by one.
  std::vector<Kinds> elements;
};

// The stream holds one kind byte for the column, then, depth first, one for each tuple element, so
// the recursion follows the type tree.
rt::Result<Kinds> ReadKinds(wire::Reader& r, const Type& type) {
  Kinds k;
  auto kind = r.ReadFixed<std::uint8_t>();
  if (!kind) return rt::Fail(kind.error());
  if (*kind != kKindDefault && *kind != kKindSparse) {
    return rt::Fail("unsupported serialization kind " + std::to_string(*kind) + " for " + type.name);
  }
  k.kind = *kind;
  if (type.code == TypeCode::kTuple) {
    for (const auto& e : type.elements) {
      auto sub = ReadKinds(r, *e);
      if (!sub) return sub;
      k.elements.push_back(std::move(*sub));
    }
  }
  return k;
}

// Each entry counts the default rows before the next stored value; an entry with kEndOfGranule
// only skips defaults. Example with 5 rows and entries 1, 2, end|0: position 1 is stored and pos
// becomes 2, then 4 is stored and pos becomes 5, and the end mark at pos 5 returns [1, 4].
rt::Result<std::vector<std::size_t>> ReadSparsePositions(DecodeContext& ctx, std::size_t rows) {
  std::vector<std::size_t> positions;
  std::uint64_t pos = 0;
  while (true) {
    auto entry = ctx.reader.ReadVarUInt();
    if (!entry) return rt::Fail(entry.error());
    const bool end = (*entry & kEndOfGranule) != 0;
    const std::uint64_t defaults = *entry & ~kEndOfGranule;
    // pos never exceeds rows here, so comparing against rows - pos cannot overflow the way pos +
    // defaults could.
    if (defaults > rows - pos) return rt::Fail("sparse offsets run past the block's rows");
    pos += defaults;
    if (end) {
      if (pos == rows) return positions;
      // An end mark that falls short of rows closes only one granule, and reading goes on.
      continue;
    }
    if (pos >= rows) return rt::Fail("sparse offsets run past the block's rows");
    if (auto st = ctx.budget.Charge(1, sizeof(std::size_t)); !st) return rt::Fail(st.error());
    positions.push_back(static_cast<std::size_t>(pos));
    ++pos;
  }
}

// What one default row costs once a sparse column is expanded.
std::uint64_t DefaultRowBytes(const Type& type) {
  // Nullable adds one byte over its inner type and a tuple one byte over the sum of its elements;
  // any other type counts its FixedWidth, but never less than 8 bytes.
  switch (type.code) {
    case TypeCode::kNullable:
      return 1 + DefaultRowBytes(*type.elements[0]);
    case TypeCode::kTuple: {
      std::uint64_t sum = 1;
      for (const auto& e : type.elements) sum += DefaultRowBytes(*e);
      return sum;
    }
    default:
      return std::max<std::uint64_t>(type.FixedWidth(), sizeof(std::uint64_t));
  }
}

rt::Status LoadColumn(DecodeContext& ctx, Column& column, std::size_t rows, const Kinds& kinds) {
  // Only the stored values are read from the stream; ExpandSparse then places them at their
  // positions among rows entries.
  if (kinds.kind == kKindSparse) {
    auto positions = ReadSparsePositions(ctx, rows);
    if (!positions) return rt::Fail(positions.error());
    // The defaults cost memory once expanded, though the stream paid nothing for them.
    if (auto st = ctx.budget.Charge(rows - positions->size(), DefaultRowBytes(column.type())); !st) return st;
    if (auto st = column.LoadData(ctx, positions->size()); !st) return st;
    return column.ExpandSparse(*positions, rows);
  }
  if (!kinds.elements.empty()) {
    auto& tuple = static_cast<TupleColumn&>(column);
    // The tuple's own bookkeeping is charged one byte per row, since the element loads below
    // charge only for themselves.
    if (auto st = ctx.budget.Charge(rows, 1); !st) return st;
    for (std::size_t i = 0; i < tuple.ElementCount(); ++i) {
      if (auto st = LoadColumn(ctx, tuple.MutableElement(i), rows, kinds.elements[i]); !st) return st;
    }
    // The elements were loaded directly, not through the tuple, so its row count has to be
    // advanced here.
    tuple.SetRows(tuple.Size() + rows);
    return {};
  }
  return column.LoadData(ctx, rows);
}

// Fields come as a number followed by a value until a 0 field number ends the list; an unknown
// number fails because its value's size cannot be known.
rt::Status ReadBlockInfo(wire::Reader& r, const BlockOptions& options, BlockInfo& info) {
  while (true) {
    auto field = r.ReadVarUInt();
    if (!field) return rt::Fail(field.error());
    switch (*field) {
      case 0:
        return {};
      case 1: {
        auto v = r.ReadFixed<std::uint8_t>();
        if (!v) return rt::Fail(v.error());
        info.is_overflows = *v != 0;
        break;
      }
      case 2: {
        auto v = r.ReadFixed<std::int32_t>();
        if (!v) return rt::Fail(v.error());
        info.bucket_num = *v;
        break;
      }
      case 3: {
        if (options.revision < kRevisionOutOfOrderBuckets) return rt::Fail("unexpected BlockInfo field 3");
        auto n = r.ReadVarUInt();
        if (!n) return rt::Fail(n.error());
        // The count is capped before anything is read, so a corrupt count cannot drive a huge
        // loop.
        if (*n > 65536) return rt::Fail("too many out-of-order buckets in BlockInfo");
        // A repeated field 3 replaces the earlier list rather than extending it.
        info.out_of_order_buckets.clear();
        for (std::uint64_t i = 0; i < *n; ++i) {
          auto b = r.ReadFixed<std::int32_t>();
          if (!b) return rt::Fail(b.error());
          info.out_of_order_buckets.push_back(*b);
        }
        break;
      }
      default:
        return rt::Fail("unknown BlockInfo field " + std::to_string(*field));
    }
  }
}

}  // namespace

rt::Result<Block> ReadBlock(wire::Reader& reader, const BlockOptions& options) {
  const DecodeLimits& limits = options.limits;
  // UTC is used when the server names no zone; a zone name that cannot be found fails the whole
  // block.
  const TimeZone* server_zone = TimeZone::Utc();
  if (!options.server_time_zone.empty()) {
    auto z = TimeZone::Find(options.server_time_zone);
    if (!z) return rt::Fail(rt::Error::Wrap(z.error(), "server time zone"));
    server_zone = *z;
  }

  Block block;
  if (options.block_info) {
    if (auto st = ReadBlockInfo(reader, options, block.info); !st) {
      return rt::Fail(rt::Error::Wrap(st.error(), "reading block info"));
    }
  }
  auto columns = reader.ReadVarUInt();
  if (!columns) return rt::Fail(rt::Error::Wrap(columns.error(), "reading column count"));
  auto rows = reader.ReadVarUInt();
  if (!rows) return rt::Fail(rt::Error::Wrap(rows.error(), "reading row count"));
  if (*columns > limits.max_columns) {
    return rt::Fail("block of " + std::to_string(*columns) + " columns exceeds the limit of " +
                    std::to_string(limits.max_columns));
  }
  if (*rows > limits.max_rows) {
    return rt::Fail("block of " + std::to_string(*rows) + " rows exceeds the limit of " +
                    std::to_string(limits.max_rows));
  }
  block.rows = static_cast<std::size_t>(*rows);

  // A fresh budget for each block, so max_block_bytes limits one block, not the whole result.
  DecodeBudget budget(limits.max_block_bytes);
  DecodeContext ctx{reader, budget, limits};
  for (std::uint64_t c = 0; c < *columns; ++c) {
    BlockColumn bc;
    // Names the column by index and, once it has been read, by its name cut to 200 characters.
    auto where = [&](const rt::Error& e) {
      return rt::Fail(rt::Error::Wrap(
          e, "column " + std::to_string(c) + (bc.name.empty() ? "" : " (" + bc.name.substr(0, 200) + ")")));
    };
    if (auto st = reader.ReadStringInto(bc.name, limits.max_name_bytes); !st) return where(st.error());
    if (auto st = reader.ReadStringInto(bc.type_name, limits.max_name_bytes); !st) return where(st.error());
    // A type name becomes a tree of type descriptions and column objects, worth up to a few
    // dozen bytes per byte of name ("Tuple(UInt8,UInt8,…)"): charge for that, not the text.
    constexpr std::uint64_t kTypeTreeBytesPerChar = 64;
    // For example, a column "x" of type "UInt8" is charged 1 + 5 * 64 = 321 bytes.
    if (auto st = budget.Charge(bc.name.size() + bc.type_name.size() * kTypeTreeBytesPerChar, 1); !st) {
      return where(st.error());
    }
    // A type this decoder cannot describe still names a column: only its values are out of
    // reach, and a header block has none.
    auto type = ParseType(bc.type_name, limits.type_limits);
    std::string unreadable;
    if (!type) {
      unreadable = type.error().Message();
      auto opaque = std::make_shared<Type>();
      opaque->code = TypeCode::kUnreadable;
      opaque->name = bc.type_name;
      type = TypePtr(std::move(opaque));
    }
    Kinds kinds;
    // The flag byte exists only from kRevisionCustomSerialization on: 0 keeps the default kinds, 1
    // reads the kind tree, and any other value fails.
    if (options.revision >= kRevisionCustomSerialization) {
      auto has_custom = reader.ReadFixed<std::uint8_t>();
      if (!has_custom) return where(has_custom.error());
      if (*has_custom > 1) return where(rt::Error::New("malformed custom serialization flag"));
      if (*has_custom == 1) {
        auto k = ReadKinds(reader, **type);
        if (!k) return where(k.error());
        kinds = std::move(*k);
      }
    }
    // An unparsed type yields a null column, and a null column or a creation error is replaced by
    // an UnreadableColumn that carries the reason.
    auto column = unreadable.empty() ? CreateColumn(*type, server_zone) : rt::Result<ColumnPtr>(ColumnPtr());
    if (column && !*column) column = ColumnPtr(std::make_unique<UnreadableColumn>(*type, unreadable));
    if (!column) column = ColumnPtr(std::make_unique<UnreadableColumn>(*type, column.error().Message()));
    // Values that cannot be read are the column's failure, told with its name and type.
    auto load_failed = [&](const rt::Error& e) {
      // An UnreadableValues error is reported as this column's failure with its name and type; any
      // other error gets the column's index.
      if (const auto* u = e.As<UnreadableValues>())
        return rt::Fail(ColumnNotReadableError(bc.name, bc.type_name, u->reason));
      return where(e);
    };
    // A block with no rows, such as a header, reads no values, so an unreadable column passes
    // through it.
    if (block.rows > 0) {
      if (auto st = (*column)->LoadPrefix(ctx); !st) return load_failed(st.error());
      if (auto st = LoadColumn(ctx, **column, block.rows, kinds); !st) return load_failed(st.error());
      // A loader that stops short or runs over must not leave a block whose columns disagree with
      // block.rows.
      if ((*column)->Size() != block.rows) {
        return where(
            rt::Error::New("decoded " + std::to_string((*column)->Size()) + " rows of " + std::to_string(block.rows)));
      }
    }
    bc.column = std::move(*column);
    block.columns.push_back(std::move(bc));
  }
  return block;
}

}  // namespace clickhouse_client::columns
