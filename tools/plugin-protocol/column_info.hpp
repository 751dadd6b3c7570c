#pragma once
// One column of a result as the platform sees it. Unlike every other protocol record its keys
// are capitalised on output; input matches them regardless of case.
#include <string>

#include "tools/json/record.hpp"
#include "tools/plugin-protocol/column_type.hpp"

namespace plugin_protocol {

struct ColumnInfo {
  std::string Name;
  std::string Path;
  std::string Type;  // the server's type name, such as Nullable(String)
  ColumnType BaseType = ColumnType::String;

  static constexpr std::string_view kJsonName = "ColumnInfo";
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("Name", &ColumnInfo::Name), json::Field("Path", &ColumnInfo::Path),
                        json::Field("Type", &ColumnInfo::Type), json::Field("BaseType", &ColumnInfo::BaseType));
  }
  friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

}  // namespace plugin_protocol
