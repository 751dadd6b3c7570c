#include "cache-connector/builder/dialect/clickhouse/sql_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tools/clickhouse-sql/quoting.hpp"

namespace cache_connector::builder::clickhouse {

rt::Status AppendIdentifier(std::string& out, const sql::Identifier& name) {
  if (!name.HasName()) {
    return rt::Fail("cannot write an identifier without a name: schema, table and column are all empty");
  }
  bool first = true;
  auto part = [&](const std::string& text, bool is_column) {
    if (text.empty()) return;
    if (!first) out += '.';
    first = false;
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

rt::Status AppendPlainNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    return rt::Fail("cannot write the non-finite number " + std::string(std::isnan(value) ? "NaN" : (value > 0 ? "+Inf" : "-Inf")) +
                    " as an SQL literal");
  }
  // The shortest round-trip digits come from the scientific form; the exponent is then
  // expanded by moving the decimal point, so no digits beyond the shortest ones appear.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The value is 0.digits times ten to the power `point`.
  const long point = static_cast<long>(exponent) + 1;
  const long n = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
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
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<V, double>) {
          return AppendPlainNumber(out, v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          clickhouse_sql::AppendStringLiteral(out, v);
        } else if constexpr (std::is_same_v<V, json::Array>) {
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

}  // namespace cache_connector::builder::clickhouse
