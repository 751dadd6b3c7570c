/*
 * Looks a dialect up by name in a fixed list, which holds only the ClickHouse dialect. The list is
 * built on the first call.
 */
#include "cache-connector/builder/dialects.hpp"

#include <array>

#include "cache-connector/builder/dialect/clickhouse/clickhouse_dialect.hpp"

namespace cache_connector::builder {

const sql_helpers::Dialect* FindDialect(std::string_view name) {
  static const std::array<const sql_helpers::Dialect*, 1> kDialects{&dialect::clickhouse::DialectOptions()};
  for (const auto* d : kDialects) {
    // Names are compared exactly, so the case must match.
    if (d->Name() == name) return d;
  }
  return nullptr;
}

}  // namespace cache_connector::builder
