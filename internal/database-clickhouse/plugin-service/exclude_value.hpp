#pragma once
#include "clickhouse-client/columns/value.hpp"

namespace database_clickhouse::plugin_service {

// True only for a NaN or infinity read from a Nullable float column: such a cell is left out
// of its row. A plain float column's NaN stays and is written as null.
bool ExcludeValue(const clickhouse_client::columns::Value& value);

}  // namespace database_clickhouse::plugin_service
