/*
 * Re-reads a block's plain DateTime column under a declared DateTime type that names a zone. The
 * column's raw UInt32 seconds are fed as bytes to a fresh column's LoadData, then the block column
 * takes that column and the declared name.
 */
#include "clickhouse-client/http/declared_zone.hpp"

#include <cstdint>
#include <string>

#include "clickhouse-client/columns/fixed_column.hpp"
#include "clickhouse-client/columns/type_name.hpp"

namespace clickhouse_client::http {

bool MayHaveLostZone(std::string_view wire_type) { return wire_type == "DateTime"; }

rt::Status RestoreDeclaredZone(columns::BlockColumn& column, std::string_view declared_type) {
  if (!MayHaveLostZone(column.type_name)) return {};
  auto type = columns::ParseType(declared_type);
  // A Nullable(DateTime('zone')) parses to another code and is left alone.
  if (!type || (*type)->code != columns::TypeCode::kDateTime || (*type)->time_zone.empty()) return {};
  const auto* plain = dynamic_cast<const columns::FixedColumn<std::uint32_t>*>(column.column.get());
  if (plain == nullptr) return rt::Fail("a DateTime column that holds no seconds");

  auto restored = columns::CreateColumn(*type, nullptr);
  if (!restored) return rt::Fail(rt::Error::Wrap(restored.error(), "declared type " + std::string(declared_type)));
  // The same seconds, decoded once more under the declared type.
  const auto values = plain->Data();
  // Each row's seconds become 4 raw bytes, so two rows give 8 bytes to read back.
  auto bytes =
      wire::MemorySource::View(std::string_view(reinterpret_cast<const char*>(values.data()), values.size_bytes()));
  wire::Reader reader(bytes);
  const columns::DecodeLimits limits;
  columns::DecodeBudget budget(limits.max_block_bytes);
  columns::DecodeContext ctx{reader, budget, limits};
  // A failure here leaves the column and its type name untouched.
  if (auto st = (*restored)->LoadData(ctx, values.size()); !st) return st;
  column.column = std::move(*restored);
  column.type_name = std::string(declared_type);
  return {};
}

}  // namespace clickhouse_client::http
