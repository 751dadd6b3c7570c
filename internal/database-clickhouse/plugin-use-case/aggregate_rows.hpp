#pragma once
// Rows of an aggregate result as the aggregate routes answer them: one object per row keyed by
// column name, values as the client delivers them (decimals and times as text, arrays as lists),
// single-byte unsigned integers turned into booleans and FixedString padding removed.
#include <string>
#include <vector>

#include "clickhouse-client/columns/value.hpp"
#include "clickhouse-client/core/link.hpp"
#include "clickhouse-client/result.hpp"
#include "tools/json/value.hpp"
#include "tools/runtime/error.hpp"

namespace database_clickhouse::plugin_use_case {

using AggregateRow = std::vector<clickhouse_client::columns::Value>;  // one value per column

// Reads every remaining row. Fails when two columns share a name (a row object cannot hold
// both) or when reading fails (the client's error, unwrapped).
rt::Result<std::vector<AggregateRow>> ReadAggregateRows(clickhouse_client::Result& result);

// Replaces UInt8 values by booleans (true when not 0), row by row. The walk stops after the
// first row in which, up to then, nothing was replaced; NULLs are never replaced.
void BooleansFromSingleBytes(const std::vector<clickhouse_client::ColumnInfo>& columns,
                             std::vector<AggregateRow>& rows);

// Removes trailing NUL bytes from the text of every column whose type names a FixedString.
void TrimFixedStrings(const std::vector<clickhouse_client::ColumnInfo>& columns, std::vector<AggregateRow>& rows);

// The JSON form of one value. A NaN or infinity, which JSON cannot carry, becomes null.
json::Value AggregateCellJson(const clickhouse_client::columns::Value& value);

// Row objects; an empty result gives no list at all (written as null).
std::optional<std::vector<json::Object>> AggregateRowObjects(const std::vector<clickhouse_client::ColumnInfo>& columns,
                                                             const std::vector<AggregateRow>& rows);

}  // namespace database_clickhouse::plugin_use_case
