#pragma once
// The ClickHouse SQL dialect: writes a statement on one line with every value inline.
#include "cache-connector/sql-helpers/dialect.hpp"
#include "cache-connector/sql-helpers/expression.hpp"

namespace cache_connector::builder::dialect::clickhouse {

inline constexpr std::string_view kDialectName = "clickhouse";

// The dialect's settings; one immutable instance shared by every build.
const sql_helpers::Dialect& DialectOptions();

// One expression as the dialect writes it (conditions, select items, ordering expressions).
rt::Status AppendExpression(std::string& out, const sql_helpers::Expr& expr);

}  // namespace cache_connector::builder::dialect::clickhouse
