#pragma once
// What a SQL dialect offers the query builder: its name and the writing of a statement.
#include <string>
#include <string_view>

#include "cache-connector/sql-helpers/statement.hpp"
#include "tools/runtime/error.hpp"

namespace cache_connector::sql_helpers {

class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual std::string_view Name() const = 0;
  // The statement as one line of SQL text with every value inline, or an error that says
  // which part cannot be written.
  virtual rt::Result<std::string> Render(const SelectStatement& statement) const = 0;
};

}  // namespace cache_connector::sql_helpers
