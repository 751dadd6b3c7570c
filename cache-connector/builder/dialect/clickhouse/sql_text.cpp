/*
 * Writes names and values as inline ClickHouse SQL text. Quoting, escaping and number formatting
 * come from the clickhouse_sql helpers. Both functions append to `out` and return a failing status
 * for input that has no written form.
 */
#include "cache-connector/builder/dialect/clickhouse/sql_text.hpp"

#include "tools/clickhouse-sql/number_literal.hpp"
#include "tools/clickhouse-sql/quoting.hpp"

namespace cache_connector::builder::dialect::clickhouse {

rt::Status AppendIdentifier(std::string& out, const sql_helpers::Identifier& name) {
  if (!name.HasName()) {
    return rt::Fail("cannot write an identifier without a name: schema, table and column are all empty");
  }
  bool first = true;
  // Empty parts are skipped, and a dot goes only between parts that are written. So {"", "sales",
  // ""} gives `sales` with no stray dots.
  auto part = [&](const std::string& text, bool is_column) {
    if (text.empty()) return;
    if (!first) out += '.';
    first = false;
    // "*" stays bare only in the column position. In the schema or table position it is quoted, as
    // in `*`.`x`.
    if (is_column && text == "*") {
      out += '*';
    } else {
      clickhouse_sql::AppendQuotedName(out, text);
    }
  };
  part(name.schema, false);
  part(name.table, false);
  part(name.column, true);
  return {};
}

rt::Status AppendLiteral(std::string& out, const json::Value& value) {
  return std::visit(
      [&out](const auto& v) -> rt::Status {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          out += "NULL";
        } else if constexpr (std::is_same_v<V, bool>) {
          out += v ? "TRUE" : "FALSE";
        } else if constexpr (std::is_same_v<V, std::int64_t> || std::is_same_v<V, std::uint64_t>) {
          // Integers are written with `to_string`. Doubles go through `AppendNumberLiteral`, which
          // fails on NaN and infinities.
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<V, double>) {
          return clickhouse_sql::AppendNumberLiteral(out, v);
        } else if constexpr (std::is_same_v<V, json::Integer>) {
          // A `json::Integer` writes its digits as they stand, which keeps numbers wider than 64
          // bits exact.
          out += v.digits;
        } else if constexpr (std::is_same_v<V, std::string>) {
          clickhouse_sql::AppendStringLiteral(out, v);
        } else if constexpr (std::is_same_v<V, json::Array>) {
          // Arrays become parenthesised tuples, and nested arrays nest their parentheses. An
          // object anywhere inside fails the whole literal and leaves partial text in `out`.
          out += '(';
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ", ";
            if (auto s = AppendLiteral(out, v[i]); !s) return s;
          }
          out += ')';
        } else {
          return rt::Fail("cannot write an object value as an SQL literal");
        }
        return {};
      },
      value.Raw());
}

}  // namespace cache_connector::builder::dialect::clickhouse
