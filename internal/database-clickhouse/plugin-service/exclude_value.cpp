#include "internal/database-clickhouse/plugin-service/exclude_value.hpp"

#include <cmath>

namespace database_clickhouse::plugin_service {

bool ExcludeValue(const clickhouse_client::columns::Value& value) {
  using Kind = clickhouse_client::columns::Value::Kind;
  if (!value.IsReference()) return false;
  if (value.kind() == Kind::kFloat64) return !std::isfinite(value.AsFloat64());
  if (value.kind() == Kind::kFloat32) return !std::isfinite(value.AsFloat32());
  return false;
}

}  // namespace database_clickhouse::plugin_service
