#pragma once
// The SQL dialects the builder can write, by name. Filled on first use and read-only after.
#include <string_view>

#include "cache-connector/sql-helpers/dialect.hpp"

namespace cache_connector::builder {

// nullptr for an unknown name.
const sql_helpers::Dialect* FindDialect(std::string_view name);

}  // namespace cache_connector::builder
