#pragma once
// Text conventions of ClickHouse SQL: how names and values are written inline.
#include <string>
#include <string_view>

#include "cache-connector/sql-helpers/identifier.hpp"
#include "tools/json/value.hpp"
#include "tools/runtime/error.hpp"

namespace cache_connector::builder::dialect::clickhouse {

// The non-empty parts of `name`, each quoted as a ClickHouse name part, joined with "."; a
// column part that is exactly "*" stays bare. Fails when every part is empty.
rt::Status AppendIdentifier(std::string& out, const sql_helpers::Identifier& name);

// Any dynamic value as a literal: NULL, TRUE/FALSE, numbers (clickhouse_sql::AppendNumberLiteral),
// strings, arrays as "(a, b)". Objects have no literal form and fail.
rt::Status AppendLiteral(std::string& out, const json::Value& value);

}  // namespace cache_connector::builder::dialect::clickhouse
