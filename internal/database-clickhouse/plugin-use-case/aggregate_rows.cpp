#include "internal/database-clickhouse/plugin-use-case/aggregate_rows.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "clickhouse-client/columns/time_zone.hpp"

namespace database_clickhouse::plugin_use_case {
namespace {

using clickhouse_client::columns::Value;
using Kind = Value::Kind;

// The type inside Nullable(...) and LowCardinality(...) wrappers.
std::string_view InnerType(std::string_view type) {
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view wrapper : {"Nullable(", "LowCardinality("}) {
      if (type.starts_with(wrapper) && type.ends_with(')')) {
        type = type.substr(wrapper.size(), type.size() - wrapper.size() - 1);
        changed = true;
      }
    }
  }
  return type;
}

json::Value NumberFromText(const std::string& text) {
  std::int64_t i = 0;
  if (auto r = std::from_chars(text.data(), text.data() + text.size(), i);
      r.ec == std::errc() && r.ptr == text.data() + text.size()) {
    return json::Value(i);
  }
  std::uint64_t u = 0;
  if (auto r = std::from_chars(text.data(), text.data() + text.size(), u);
      r.ec == std::errc() && r.ptr == text.data() + text.size()) {
    return json::Value(u);
  }
  // Wider integers keep every digit, as the row preview writes them.
  return json::Value(json::Integer{text});
}

json::Value FiniteOrNull(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

std::string AggregateKeyText(const Value& key) {
  json::Value k = AggregateCellJson(key);
  if (const auto* s = k.Get<std::string>()) return *s;
  return json::ToJson(k);
}

}  // namespace

json::Value AggregateCellJson(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      return json::Value(nullptr);
    case Kind::kBool:
      return json::Value(v.AsBool());
    case Kind::kInt:
      return json::Value(v.AsInt());
    case Kind::kUInt:
      return json::Value(v.AsUInt());
    case Kind::kBigInt:
      return NumberFromText(v.AsText());
    case Kind::kFloat32: {
      const float f = v.AsFloat32();
      if (!std::isfinite(f)) return json::Value(nullptr);
      // The float's own shortest digits, so 0.1f stays 0.1 once widened.
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, f);
      return json::Value(std::strtod(std::string(buf, r.ptr).c_str(), nullptr));
    }
    case Kind::kFloat64:
      return FiniteOrNull(v.AsFloat64());
    case Kind::kString:
    case Kind::kDecimal:
    case Kind::kUUID:
    case Kind::kEnum:
    case Kind::kTimeOfDay:
      return json::Value(v.AsText());
    case Kind::kTime:
      return json::Value(clickhouse_client::columns::FormatRfc3339(v.AsTime()));
    case Kind::kIPv4:
      return json::Value(clickhouse_client::columns::FormatIPv4(v.AsIPv4()));
    case Kind::kIPv6:
      return json::Value(clickhouse_client::columns::FormatIPv6(v.AsIPv6()));
    case Kind::kArray:
    case Kind::kTuple: {
      json::Array items;
      for (const auto& item : v.AsList()) items.push_back(AggregateCellJson(item));
      return json::Value(std::move(items));
    }
    case Kind::kMap: {
      json::Object object;
      for (const auto& [key, value] : v.AsMap()) object[AggregateKeyText(key)] = AggregateCellJson(value);
      return json::Value(std::move(object));
    }
  }
  return json::Value(nullptr);
}

rt::Result<std::vector<AggregateRow>> ReadAggregateRows(clickhouse_client::Result& result) {
  std::set<std::string, std::less<>> names;
  for (const auto& column : result.Columns()) {
    if (!names.insert(column.name).second) {
      return rt::Fail("the result has two columns named \"" + column.name + "\"; a row object cannot hold both");
    }
  }
  std::vector<AggregateRow> rows;
  while (result.Next()) rows.push_back(result.Row());
  if (result.Err()) return rt::Fail(result.Err());
  return rows;
}

void BooleansFromSingleBytes(const std::vector<clickhouse_client::ColumnInfo>& columns,
                             std::vector<AggregateRow>& rows) {
  std::vector<bool> single_byte(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) single_byte[i] = InnerType(columns[i].type) == "UInt8";
  bool replaced = false;
  for (auto& row : rows) {
    for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) {
      if (!single_byte[i] || row[i].kind() != Kind::kUInt) continue;
      row[i] = Value::Bool(row[i].AsUInt() != 0);
      replaced = true;
    }
    if (!replaced) break;
  }
}

void TrimFixedStrings(const std::vector<clickhouse_client::ColumnInfo>& columns, std::vector<AggregateRow>& rows) {
  std::vector<std::size_t> fixed;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].type.find("FixedString") != std::string::npos) fixed.push_back(i);
  }
  if (fixed.empty()) return;
  for (auto& row : rows) {
    for (const std::size_t i : fixed) {
      if (i >= row.size() || row[i].kind() != Kind::kString) continue;
      std::string text = row[i].AsText();
      text.erase(text.find_last_not_of('\0') + 1);
      row[i] = Value::String(std::move(text));
    }
  }
}

std::optional<std::vector<json::Object>> AggregateRowObjects(const std::vector<clickhouse_client::ColumnInfo>& columns,
                                                             const std::vector<AggregateRow>& rows) {
  if (rows.empty()) return std::nullopt;
  std::vector<json::Object> objects;
  objects.reserve(rows.size());
  for (const auto& row : rows) {
    json::Object object;
    for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i)
      object[columns[i].name] = AggregateCellJson(row[i]);
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace database_clickhouse::plugin_use_case
