/*
 * Maps a server column type name to the platform's base type in three steps: it looks inside a
 * Nullable wrapper, drops the trailing argument list, and looks up the remaining bare name in a
 * fixed table. Names not in the table come out as String. ExcludeType does not share these steps;
 * it searches the raw name for substrings.
 */
#include "internal/database-clickhouse/plugin-service/base_type.hpp"

#include <string>
#include <unordered_map>

namespace database_clickhouse::plugin_service {
namespace {

// Built once on first use. The keys are bare names only, because arguments are stripped before
// lookup, so "Decimal(18, 4)" is found under "Decimal".
const std::unordered_map<std::string_view, plugin_protocol::ColumnType>& TypeTable() {
  using plugin_protocol::ColumnType;
  static const std::unordered_map<std::string_view, ColumnType> table = {
      {"Int8", ColumnType::Number},     {"Int16", ColumnType::Number},    {"Int32", ColumnType::Number},
      {"Int64", ColumnType::Number},    {"UInt8", ColumnType::Number},    {"UInt16", ColumnType::Number},
      {"UInt32", ColumnType::Number},   {"UInt64", ColumnType::Number},   {"Float32", ColumnType::Number},
      {"Float64", ColumnType::Number},  {"BFloat16", ColumnType::Number}, {"Decimal", ColumnType::Number},
      {"Date", ColumnType::Date},       {"Date32", ColumnType::Date},     {"DateTime", ColumnType::Date},
      {"DateTime64", ColumnType::Date},
  };
  return table;
}

// The text inside the first "Nullable(" up to the last ")" after it, else the whole name.
std::string_view UnwrapNullable(std::string_view name) {
  constexpr std::string_view kOpen = "Nullable(";
  // This is a search, not a prefix test. "LowCardinality(Nullable(Int32))" finds the wrapper at
  // 15, so start is 24 and close is the final index 30, giving "Int32)". That has no "(" before
  // its ")", so it stays "Int32)" and is not in the table.
  const std::size_t open = name.find(kOpen);
  if (open == std::string_view::npos) return name;
  const std::size_t start = open + kOpen.size();
  const std::size_t close = name.rfind(')');
  // "Nullable(" alone has no ")" at all, so the whole name goes on and later falls through to
  // String.
  if (close == std::string_view::npos || close < start) return name;
  return name.substr(start, close - start);
}

// Everything before the last "(" that has a ")" after it, else the whole text.
std::string_view StripArguments(std::string_view name) {
  // "DateTime64(3, 'UTC')" has its last ")" at the end and the "(" before it at 10, giving
  // "DateTime64". A name with no ")" is returned as it is.
  const std::size_t close = name.rfind(')');
  if (close == std::string_view::npos) return name;
  const std::size_t open = name.rfind('(', close);
  if (open == std::string_view::npos) return name;
  return name.substr(0, open);
}

}  // namespace

plugin_protocol::ColumnType DetectBaseType(std::string_view type_name) {
  // Unwrapping must come first. Stripping first would cut "Nullable(Int32)" down to "Nullable".
  const std::string_view base = StripArguments(UnwrapNullable(type_name));
  const auto& table = TypeTable();
  const auto it = table.find(base);
  return it == table.end() ? plugin_protocol::ColumnType::String : it->second;
}

bool ExcludeType(std::string_view type_name) {
  // Plain case-sensitive substring search, so a match anywhere counts, including inside Map
  // arguments.
  return type_name.find("Array") != std::string_view::npos || type_name.find("Tuple") != std::string_view::npos;
}

}  // namespace database_clickhouse::plugin_service
