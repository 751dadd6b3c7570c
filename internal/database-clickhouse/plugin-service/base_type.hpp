#pragma once
// How server column types meet the platform: the base type of a column and the types the
// platform cannot hold.
#include <string_view>

#include "tools/plugin-protocol/column_type.hpp"

namespace database_clickhouse::plugin_service {

// Number for the integer, float (BFloat16 too) and Decimal types, Date for the date and time
// types (points in time: Time and Time64, spans of a day printed as "HH:MM:SS", are String),
// String for everything else, including types whose values cannot be read. A Nullable wrapper is looked through; any
// other wrapper is not (so LowCardinality(Nullable(Int32)) is String).
plugin_protocol::ColumnType DetectBaseType(std::string_view type_name);

// True for types holding an Array or a Tuple anywhere: such columns are left out of results.
bool ExcludeType(std::string_view type_name);

}  // namespace database_clickhouse::plugin_service
