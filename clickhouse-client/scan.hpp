#pragma once
// Scanning helpers over a Result: one value into an int64, the current row into a map of
// dynamic values, the current row into a record whose fields are bound to column names.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "clickhouse-client/columns/value.hpp"
#include "clickhouse-client/result.hpp"
#include "tools/ascii/ascii.hpp"

namespace clickhouse_client {

// Reads the next row and converts its first value; "no rows in result set" when there is none.
rt::Result<std::int64_t> ScanInt64(Result& result);
// The current row keyed by column name; a later column of the same name wins.
std::map<std::string, columns::Value> ScanMap(const Result& result);

// Conversions used by record scanning; an error names both kinds.
rt::Status ConvertValue(const columns::Value& v, std::int64_t& out);
rt::Status ConvertValue(const columns::Value& v, std::uint64_t& out);
rt::Status ConvertValue(const columns::Value& v, double& out);
rt::Status ConvertValue(const columns::Value& v, bool& out);
rt::Status ConvertValue(const columns::Value& v, std::string& out);
inline rt::Status ConvertValue(const columns::Value& v, columns::Value& out) {
  out = v;
  return {};
}
template <class T>
rt::Status ConvertValue(const columns::Value& v, std::optional<T>& out) {
  if (v.IsNull()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto st = ConvertValue(v, inner); !st) return st;
  out = std::move(inner);
  return {};
}

// A record field bound to a column name: Bind("total", &Row::total).
template <class Record, class Member>
struct FieldBinding {
  std::string_view column;
  Member Record::*member;
};
template <class Record, class Member>
constexpr FieldBinding<Record, Member> Bind(std::string_view column, Member Record::*member) {
  return {column, member};
}

// Fills the fields of `out` whose bound names match the current row's column names (exactly,
// else ignoring case). Record must provide `static auto Columns() { return std::make_tuple(
// Bind(...), ...); }`. Columns without a field are ignored; fields without a column keep their value.
template <class Record>
rt::Status ScanRecord(const Result& result, Record& out) {
  const auto& cols = result.Columns();
  rt::Status status;
  std::apply(
      [&](const auto&... binding) {
        auto one = [&](const auto& b) {
          if (!status) return;
          std::optional<std::size_t> index;
          for (std::size_t i = 0; i < cols.size() && !index; ++i) {
            if (cols[i].name == b.column) index = i;
          }
          for (std::size_t i = 0; i < cols.size() && !index; ++i) {
            if (ascii::EqualsIgnoreCase(cols[i].name, b.column)) index = i;
          }
          if (!index) return;
          if (auto st = ConvertValue(result.ValueAt(*index), out.*(b.member)); !st) {
            status = rt::Fail(rt::Error::Wrap(st.error(), "scanning column \"" + cols[*index].name + "\""));
          }
        };
        (one(binding), ...);
      },
      Record::Columns());
  return status;
}

}  // namespace clickhouse_client
